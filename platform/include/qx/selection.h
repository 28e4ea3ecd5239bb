// The display's CLIPBOARD selection, as the clipboard (user32) uses it on a real display. A
// connection and a thread of its own serve it, so any thread of any process (with or without
// windows) reads and offers text, and the text is served while the UI thread is busy.
#pragma once
#include <optional>
#include <string>

namespace qx::selection {

// True when a display is there (QX_BACKEND not "headless" and DISPLAY opens); decided once.
bool Available();
// Takes the selection with this text (UTF-8; hasText false offers TARGETS only).
void Offer(const std::string& utf8, bool hasText);
// True while another client (another process, or a program that is not ours) owns the selection.
bool OwnedElsewhere();
// The owner's UTF8_STRING: within 1 s real time and 16 MiB, else nullopt.
std::optional<std::string> ReadElsewhere();

}  // namespace qx::selection
