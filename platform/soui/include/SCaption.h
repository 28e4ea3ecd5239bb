// The caption area of a host: dragging it moves the host window.
#pragma once
#include "SWnd.h"

namespace SOUI {

// A press sends WM_SYSCOMMAND SC_MOVE | HTCAPTION (0xF012) to the host, which then follows the
// cursor until the button is released; a double click maximises or restores a resizable host.
class SCaption : public SWindow {
 public:
  SOUI_CLASS_NAME(SCaption, SWindow, L"caption")

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
};

}  // namespace SOUI
