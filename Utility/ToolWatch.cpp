#include "ToolWatch.h"

#include "CommandInteraction.h"

ToolWatch::ToolWatch(command_interaction::CommandChannel* channel) : channel_(channel), lastSign_(GetTickCount64()) {}

DWORD ToolWatch::Left() const {
  uint64_t silent = GetTickCount64() - lastSign_;
  return silent >= kSilenceMs ? 0 : static_cast<DWORD>(kSilenceMs - silent);
}

bool ToolWatch::EndHung() {
  channel_->Close();
  return false;
}

bool ToolWatch::WaitForOutput() {
  for (;;) {
    DWORD left = Left();
    if (left == 0) return EndHung();
    if (channel_->WaitForOutput(left)) {
      lastSign_ = GetTickCount64();
      return true;
    }
    if (channel_->HasExited()) return true;
  }
}

bool ToolWatch::WaitForExit() {
  for (;;) {
    DWORD left = Left();
    if (left == 0) return EndHung();
    if (channel_->WaitForExit(left)) return true;
    if (channel_->OutputSize() > 0) {
      channel_->ClearOutput();
      lastSign_ = GetTickCount64();
    }
  }
}
