#include "uikit/STooltip.h"

namespace SOUI {

BOOL STooltip::OnInitDialog(HWND, LPARAM) {
  txt_ = FindChildByName(L"txt_tip");
  SetMsgHandled(FALSE);
  return TRUE;
}

BOOL STooltip::QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  SOUI_MSG_ENTRY_(uMsg == WM_TIMER, OnTipTimer(wParam); SetMsgHandled(FALSE))
  MSG_WM_INITDIALOG(OnInitDialog)
  if (uMsg == WM_CREATE) {
    // A tip window carries no tool tip of its own.
    BOOL handled = SDlgBaseWnd::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
    if (IToolTip* own = SHostWnd::GetToolTip()) {
      SetToolTip(nullptr);
      if (m_tipFactory) m_tipFactory->DestroyToolTip(own);
    }
    return handled;
  }
  return SDlgBaseWnd::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
}

void STooltip::UpdateTip(const TIPID& id, const RECT& rc, LPCWSTR pszTip, int) {
  id_ = id;
  rect_ = rc;
  text_ = pszTip ? pszTip : L"";
  for (size_t at = 0; (at = text_.find(L"\\n", at)) != SStringW::npos; ++at) text_.replace(at, 2, L"\n");
  SWindow* tool = SWindowMgr::GetWindow(id.dwHi);
  host_ = tool && tool->GetContainer() ? tool->GetContainer()->GetHostHwnd() : nullptr;
  if (IsWindowVisible(m_hWnd)) Show(true);
}

void STooltip::SetTipOffset(DWORD key, int dx, int dy) { offsets_[key] = POINT{dx, dy}; }

RECT STooltip::Place(HWND hWnd) {
  POINT tl{rect_.left, rect_.top}, br{rect_.right, rect_.bottom};
  ClientToScreen(hWnd, &tl);
  ClientToScreen(hWnd, &br);
  RECT me;
  ::GetWindowRect(m_hWnd, &me);
  int w = me.right - me.left, h = me.bottom - me.top;
  int left = (tl.x + br.x) / 2 - w / 2, top = tl.y - 2 - h;
  return RECT{left, top, left + w, top + h};
}

void STooltip::PlaceForMouse(HWND hMsgWnd, POINT) {
  RECT rc = Place(hMsgWnd);
  SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
}

void STooltip::ShowText() {
  SIZE sz = LayoutText(text_);
  SetWindowPos(m_hWnd, nullptr, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT rc = Place(host_);
  POINT off = offsets_[id_.dwHi];  // a key seen the first time enters with (0, 0)
  SetWindowPos(m_hWnd, HWND_TOPMOST, rc.left + off.x, rc.top + off.y, sz.cx, sz.cy,
               SWP_NOOWNERZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

}  // namespace SOUI
