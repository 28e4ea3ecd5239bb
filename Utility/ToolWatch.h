// The one bounded wait on a tool the program runs (7-Zip, DISM): a tool that stays silent and
// running for ten minutes of the clock is taken for hung and ended, so a stuck tool never holds a
// build or the window's close.
#pragma once
#include <windows.h>

#include <cstdint>

namespace command_interaction {
class CommandChannel;
}

class ToolWatch {
 public:
  static constexpr uint64_t kSilenceMs = 10 * 60 * 1000;
  // What a run ended for its silence answers.
  static constexpr DWORD kHungCode = ERROR_TIMEOUT;

  explicit ToolWatch(command_interaction::CommandChannel* channel);

  // Waits for output or the tool's end; false once the tool was silent too long (it is then ended).
  bool WaitForOutput();
  // Waits for the tool's end; output meanwhile is dropped but counts as a sign of life. False once
  // the tool was silent too long (it is then ended).
  bool WaitForExit();

 private:
  // The clock milliseconds left of the silence allowed; 0 ends the tool.
  DWORD Left() const;
  bool EndHung();

  command_interaction::CommandChannel* channel_;
  uint64_t lastSign_;  // the clock's tick count at the last output (or the start)
};
