#include "uikit/SCaptionEx.h"

namespace SOUI {

BOOL SCaptionEx::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      if (OnCaptionMouse(uMsg, lParam)) return lResult = 0, TRUE;
      break;
  }
  return SCaption::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

BOOL SCaptionEx::OnCaptionMouse(UINT uMsg, LPARAM lParam) {
  if (moveMode_ == 1) return FALSE;
  if (moveMode_ != 0) return TRUE;
  POINT pt{(short)LOWORD(lParam), (short)HIWORD(lParam)};
  if (uMsg == WM_LBUTTONDOWN) {
    dragging_ = 1;
    last_ = pt;
    SetCapture();  // the moves keep coming while the control slides under the mouse
  } else if (uMsg == WM_MOUSEMOVE && dragging_) {
    RECT rc = GetWindowRect();
    int dx = pt.x - last_.x, dy = pt.y - last_.y;
    RECT moved{rc.left + dx, rc.top + dy, rc.right + dx, rc.bottom + dy};
    Move(&moved);
    last_ = pt;
  } else if (uMsg == WM_LBUTTONUP) {
    dragging_ = 0;
    ReleaseCapture();
  }
  return TRUE;
}

}  // namespace SOUI
