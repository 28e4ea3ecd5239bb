// Keyboard input of hosts: the focused window, Tab moves, accelerators, the keys' routing and the
// caret.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "SHostWnd.h"
#include "qx/soui.h"

namespace SOUI {

namespace {

// Below the timeline's timer key.
constexpr UINT_PTR kCaretTimer = 0x3FFFFFF1;
constexpr UINT kCaretBlinkMs = 530;

bool Shown(SWindow* w) { return w && w->IsVisible(TRUE) && !w->IsDisabled(TRUE); }

// The shown and enabled windows of the subtree in pre-order (the order of the layout), until
// stop returns true for one: that window, else null.
SWindow* WalkLive(SWindow* w, const std::function<bool(SWindow*)>& stop) {
  if (!w->IsVisible() || !w->IsDisplay() || w->IsDisabled()) return nullptr;
  if (stop(w)) return w;
  for (SWindow* c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
    if (SWindow* found = WalkLive(c, stop)) return found;
  return nullptr;
}

bool KeyHeld(int vk) { return GetKeyState(vk) < 0; }

}  // namespace

// ---- SWindow

void SWindow::SetFocus() {
  if (m_pContainer) m_pContainer->OnSetSwndFocus(m_swnd);
}

void SWindow::KillFocus() {
  if (IsFocused()) m_pContainer->OnSetSwndFocus(0);
}

BOOL SWindow::IsFocused() const { return m_pContainer && m_pContainer->OnGetSwndFocus() == m_swnd; }

BOOL SWindow::CreateCaret(HBITMAP pBmp, int nWidth, int nHeight) {
  return m_pContainer ? m_pContainer->OnCreateCaret(m_swnd, pBmp, nWidth, nHeight) : FALSE;
}

void SWindow::ShowCaret(BOOL bShow) {
  if (m_pContainer) m_pContainer->OnShowCaret(m_swnd, bShow);
}

void SWindow::SetCaretPos(int x, int y) {
  if (m_pContainer) m_pContainer->OnSetCaretPos(m_swnd, x, y);
}

// ---- SButton

HRESULT SButton::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (SAttr::NameIs(name, L"accel")) {
    DWORD accel = SAccelerator::TranslateAccelKey(value.c_str());
    if (!accel && !value.empty()) {
      SLogW(SLOG_WARN, L"accel %ls: not an accelerator", value.c_str());
      return E_INVALIDARG;
    }
    m_accel = accel;
    return S_FALSE;
  }
  return SWindow::SetAttribute(name, value, bLoading);
}

bool SButton::OnAcceleratorPressed(const SAccelerator&) {
  if (!IsVisible(TRUE) || IsDisabled(TRUE)) return false;
  FireCommand();
  return true;
}

// ---- SHostWnd: focus

BOOL SHostWnd::OnSetSwndFocus(SWND swnd) {
  SWindow* w = SWindowMgr::GetWindow(swnd);
  if (swnd && (!w || w->GetContainer() != this)) return FALSE;
  if (!m_hWnd || ::GetFocus() != m_hWnd) {
    // The native window takes the focus when it can; otherwise the choice waits for it.
    if (swnd && m_hWnd && IsWindowEnabled(m_hWnd)) {
      m_swndFocusStored = 0;
      ::SetFocus(m_hWnd);
    }
    if (!m_hWnd || ::GetFocus() != m_hWnd) {
      m_swndFocusStored = swnd;
      return TRUE;
    }
  }
  ChangeFocus(swnd);
  return TRUE;
}

void SHostWnd::ChangeFocus(SWND swnd) {
  SWND old = m_swndFocus;
  if (old == swnd) return;
  m_swndFocus = swnd;
  if (old && m_caret.owner == old && m_caret.shown) OnShowCaret(old, FALSE);
  if (SWindow* w = SWindowMgr::GetWindow(old)) w->SSendMessage(WM_KILLFOCUS, swnd);
  // The old window's handler may have moved the focus on.
  if (m_swndFocus != swnd) return;
  if (SWindow* w = SWindowMgr::GetWindow(swnd)) w->SSendMessage(WM_SETFOCUS, old);
}

void SHostWnd::OnNativeFocus(BOOL bGained) {
  if (bGained) {
    SWND stored = m_swndFocusStored;
    m_swndFocusStored = 0;
    if (stored && SWindowMgr::GetWindow(stored)) ChangeFocus(stored);
  } else {
    SWND focus = m_swndFocus;
    ChangeFocus(0);
    m_swndFocusStored = focus;
  }
}

void SHostWnd::MoveFocus(bool back) {
  std::vector<SWindow*> order;
  WalkLive(this, [&](SWindow* w) {
    if (w->IsFocusable()) order.push_back(w);
    return false;
  });
  if (order.empty()) return;
  auto it = std::find(order.begin(), order.end(), SWindowMgr::GetWindow(m_swndFocus));
  size_t n = order.size(), next;
  if (it == order.end())
    next = back ? n - 1 : 0;
  else
    next = (static_cast<size_t>(it - order.begin()) + (back ? n - 1 : 1)) % n;
  order[next]->SetFocus();
}

// ---- SHostWnd: keys

bool SHostWnd::ProcessKeyDown(UINT vk, bool sys) {
  if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) return false;
  SAccelerator accel(vk, KeyHeld(VK_CONTROL), sys || KeyHeld(VK_MENU), KeyHeld(VK_SHIFT));
  if (m_accelMgr.ProcessAccelerator(accel)) return true;
  SWindow* button = WalkLive(this, [&](SWindow* w) {
    auto* b = sobj_cast<SButton>(w);
    return b && b->GetAccel() == accel.GetAcc();
  });
  if (button && static_cast<SButton*>(button)->OnAcceleratorPressed(accel)) return true;
  if (vk != VK_TAB || sys || KeyHeld(VK_CONTROL)) return false;
  SWindow* focus = SWindowMgr::GetWindow(m_swndFocus);
  if (Shown(focus) && (focus->OnGetDlgCode() & SC_WANTTAB)) return false;
  MoveFocus(KeyHeld(VK_SHIFT));
  return true;
}

BOOL SHostWnd::OnKeyMsg(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  lResult = 0;
  bool sys = uMsg == WM_SYSKEYDOWN || uMsg == WM_SYSKEYUP || uMsg == WM_SYSCHAR;
  if (uMsg == WM_CHAR || uMsg == WM_SYSCHAR) {
    if (m_bSkipChar) {
      m_bSkipChar = FALSE;
      return TRUE;
    }
  } else if (uMsg != WM_IME_STARTCOMPOSITION) {
    m_bSkipChar = FALSE;
  }
  if ((uMsg == WM_KEYDOWN || uMsg == WM_SYSKEYDOWN) && ProcessKeyDown(static_cast<UINT>(wParam), sys)) {
    m_bSkipChar = TRUE;
    return TRUE;
  }
  SWindow* focus = SWindowMgr::GetWindow(m_swndFocus);
  // System keys and input-method messages nobody took go on to DefWindowProc (a result becomes
  // characters there).
  const bool ime =
      uMsg == WM_IME_COMPOSITION || uMsg == WM_IME_ENDCOMPOSITION || uMsg == WM_IME_CHAR || uMsg == WM_IME_NOTIFY;
  if (!Shown(focus)) return !sys && !ime;
  BOOL handled = FALSE;
  lResult = focus->SSendMessage(uMsg, wParam, lParam, &handled);
  return sys || ime ? handled : TRUE;
}

// ---- SHostWnd: the caret

BOOL SHostWnd::OnCreateCaret(SWND swnd, HBITMAP, int nWidth, int nHeight) {
  if (m_hWnd) ::KillTimer(m_hWnd, kCaretTimer);
  if (m_caret.shown) RedrawCaret();
  m_caret.owner = swnd;
  m_caret.size = SIZE{std::max(nWidth, 1), std::max(nHeight, 1)};
  m_caret.shown = FALSE;
  m_caret.lit = FALSE;
  return TRUE;
}

BOOL SHostWnd::OnShowCaret(SWND swnd, BOOL bShow) {
  if (!swnd || swnd != m_caret.owner) return FALSE;
  m_caret.shown = bShow;
  m_caret.lit = bShow;
  if (m_hWnd) {
    if (bShow)
      ::SetTimer(m_hWnd, kCaretTimer, kCaretBlinkMs, OnCaretBlink);
    else
      ::KillTimer(m_hWnd, kCaretTimer);
  }
  RedrawCaret();
  return TRUE;
}

BOOL SHostWnd::OnSetCaretPos(SWND swnd, int x, int y) {
  if (!swnd || swnd != m_caret.owner) return FALSE;
  if (m_caret.shown) RedrawCaret();  // where it was
  m_caret.pos = POINT{x, y};
  // A moved caret shows at once and blinks from there.
  if (m_caret.shown) return OnShowCaret(swnd, TRUE);
  return TRUE;
}

void CALLBACK SHostWnd::OnCaretBlink(HWND hWnd, UINT, UINT_PTR, DWORD) {
  SHostWnd* host = internal::HostFromHwnd(hWnd);
  if (!host) return;
  if (!SWindowMgr::GetWindow(host->m_caret.owner)) {
    ::KillTimer(hWnd, kCaretTimer);
    host->m_caret = Caret{};
    return;
  }
  host->m_caret.lit = !host->m_caret.lit;
  host->RedrawCaret();
}

void SHostWnd::RedrawCaret() {
  const RECT rc{m_caret.pos.x, m_caret.pos.y, m_caret.pos.x + m_caret.size.cx, m_caret.pos.y + m_caret.size.cy};
  if (m_caret.size.cx > 0 && m_caret.size.cy > 0) OnRedraw(rc);
}

void SHostWnd::DrawCaret(IRenderTarget* pRT) {
  SWindow* owner = SWindowMgr::GetWindow(m_caret.owner);
  if (!m_caret.shown || !m_caret.lit || !owner || !owner->IsVisible(TRUE)) return;
  RECT clip = owner->GetWindowRect();
  RECT rc{m_caret.pos.x, m_caret.pos.y, m_caret.pos.x + m_caret.size.cx, m_caret.pos.y + m_caret.size.cy};
  pRT->PushClipRect(&clip);
  pRT->FillSolidRect(&rc, RGBA(0, 0, 0, 255));
  pRT->PopClip();
}

}  // namespace SOUI
