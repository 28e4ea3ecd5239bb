#include "uikit/STipWnd.h"

#include "SRichEdit.h"

namespace SOUI {

BOOL STipWnd::PreTranslateMessage(MSG* pMsg) {
  if (IsWindow()) RelayEvent(pMsg);
  return FALSE;
}

void STipWnd::ClearTip() {
  id_ = TIPID{0, 0};
  Show(false);
}

void STipWnd::Show(bool show) {
  if (show) {
    if (!text_.empty()) ShowText();
    return;
  }
  ShowWindow(m_hWnd, SW_HIDE);
  rect_ = RECT{0, 0, 0, 0};
  text_.clear();
}

void STipWnd::HideAll() {
  Show(false);
  ::KillTimer(m_hWnd, kTimerHide);
}

void STipWnd::RelayEvent(const MSG* pMsg) {
  switch (pMsg->message) {
    case WM_MOUSEMOVE: {
      POINT pt{(short)LOWORD(pMsg->lParam), (short)HIWORD(pMsg->lParam)};
      bool flat = rect_.bottom == rect_.top;  // an empty rectangle is flat too
      bool inside = pt.x >= rect_.left && pt.x < rect_.right && pt.y >= rect_.top && pt.y < rect_.bottom;
      if (!flat && !inside) {
        HideAll();
        return;
      }
      if (IsWindowVisible(m_hWnd) || text_.empty()) return;
      ::SetTimer(m_hWnd, kTimerShow, showDelay_, nullptr);
      PlaceForMouse(pMsg->hwnd, pt);
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      HideAll();
      return;
    default:  // double clicks and everything else
      return;
  }
}

void STipWnd::OnTipTimer(UINT_PTR id) {
  if (id == kTimerShow) {
    ::KillTimer(m_hWnd, kTimerShow);
    Show(true);
    ::SetTimer(m_hWnd, kTimerHide, hideDelay_, nullptr);
  } else if (id == kTimerHide) {
    HideAll();
  }
}

SIZE STipWnd::LayoutText(const SStringW& text) {
  // An edit keeps its text apart from the window's.
  if (auto* edit = sobj_cast<SRichEdit>(txt_))
    edit->SetWindowText(text);
  else if (txt_)
    txt_->SetWindowText(text);
  RequestRelayout();
  FitToHost(true);
  RECT rc = GetWindowRect();
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

}  // namespace SOUI
