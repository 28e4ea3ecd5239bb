#include "uikit/STooltipCmn.h"

#include "SRichEdit.h"

namespace SOUI {

BOOL STooltipCmn::OnInitDialog(HWND, LPARAM) {
  // Only an edit takes the text: a layout with another kind shows an empty frame.
  txt_ = sobj_cast<SRichEdit>(FindChildByName(L"txt_tip"));
  SetMsgHandled(FALSE);
  return TRUE;
}

// Before the host asks the factory for this window's tool tip: the text tells it to give none.
int STooltipCmn::OnCreate(LPVOID) {
  SetWindowTextW(m_hWnd, kTitle);
  SetMsgHandled(FALSE);
  return 0;
}

void STooltipCmn::UpdateTip(const TIPID& id, const RECT& rc, LPCWSTR pszTip, int) {
  id_ = id;
  rect_ = rc;
  text_ = pszTip ? pszTip : L"";
  if (IsWindowVisible(m_hWnd)) Show(true);
}

void STooltipCmn::PlaceForMouse(HWND hMsgWnd, POINT pt) {
  ClientToScreen(hMsgWnd, &pt);
  SetWindowPos(m_hWnd, nullptr, pt.x, pt.y + 24, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
}

void STooltipCmn::ShowText() {
  SIZE sz = LayoutText(text_);
  RECT rc;
  ::GetWindowRect(m_hWnd, &rc);
  rc.right = rc.left + sz.cx, rc.bottom = rc.top + sz.cy;
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  if (GetMonitorInfoW(MonitorFromRect(&rc, MONITOR_DEFAULTTONEAREST), &mi)) {
    // Only the right and bottom edges are pulled back in.
    if (rc.right > mi.rcWork.right) rc.left -= rc.right - mi.rcWork.right;
    if (rc.bottom > mi.rcWork.bottom) rc.top -= rc.bottom - mi.rcWork.bottom;
  }
  SetWindowPos(m_hWnd, HWND_TOPMOST, rc.left, rc.top, sz.cx, sz.cy,
               SWP_NOOWNERZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

}  // namespace SOUI
