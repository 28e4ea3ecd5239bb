// Listeners on the debugger output (OutputDebugStringW), for tests and developer tools.
#pragma once
#include <functional>
#include <string>

namespace qx::debugout {

using Listener = std::function<void(const std::wstring& text)>;

// Every text passed to OutputDebugStringW/A from now on, on the calling thread, one call at a
// time. Answers an id for Unlisten.
int Listen(Listener listener);
void Unlisten(int id);

}  // namespace qx::debugout
