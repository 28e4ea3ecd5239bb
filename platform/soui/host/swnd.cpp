// What every window of a tree does on a host: hit testing, capture, mouse defaults, painting;
// and the check box.
#include <windows.h>

#include <algorithm>
#include <map>

#include "SApp.h"
#include "qx/soui.h"

namespace SOUI {

namespace {

using internal::Inside;
using internal::PointOf;

bool Meets(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

SWindow* SWindow::SwndFromPoint(POINT pt) {
  if (!IsVisible() || !Inside(m_rcWindow, pt)) return nullptr;
  // The last child is on top.
  for (SWindow* c = m_pLastChild; c; c = c->m_pPrevSibling)
    if (SWindow* hit = c->SwndFromPoint(pt)) return hit;
  return m_bMsgTransparent ? nullptr : this;
}

SWND SWindow::SetCapture() { return m_pContainer ? m_pContainer->OnSetSwndCapture(m_swnd) : 0; }

BOOL SWindow::ReleaseCapture() {
  if (!m_pContainer || m_pContainer->OnGetSwndCapture() != m_swnd) return FALSE;
  return m_pContainer->OnReleaseSwndCapture();
}

void SWindow::OnLButtonDown(POINT pt) {
  EventLButtonDown evt(this);
  evt.pt = pt;
  FireEvent(evt);
  SetCapture();
  ModifyState(WndState_PushDown, 0, TRUE);
  if (m_bFocusable) SetFocus();
}

void SWindow::OnLButtonUp(POINT pt) {
  bool captured = m_pContainer && m_pContainer->OnGetSwndCapture() == m_swnd;
  ReleaseCapture();
  if (!(m_dwState & WndState_PushDown)) return;
  ModifyState(0, WndState_PushDown, TRUE);
  if (captured && Inside(m_rcWindow, pt)) FireCommand();
}

BOOL SWindow::ReleasedInside(LPARAM lParam) const {
  return m_pContainer && m_pContainer->OnGetSwndCapture() == m_swnd && Inside(m_rcWindow, PointOf(lParam));
}

void SWindow::PaintTree(IRenderTarget* pRT) {
  if (!IsVisible()) return;
  // Only windows meeting what is to be painted.
  RECT clip;
  pRT->GetClipBox(&clip);
  if (!Meets(clip, m_rcWindow)) return;
  pRT->PushClipRect(&m_rcWindow);
  BYTE alpha = m_style.m_byAlpha;
  int w = m_rcWindow.right - m_rcWindow.left, h = m_rcWindow.bottom - m_rcWindow.top;
  SApplication* app = SApplication::getSingletonPtr();
  if (m_bCacheDraw && app && app->GetRenderFactory() && w > 0 && h > 0) {
    if (m_cachedRT && (m_cachedRT->GetSize().cx != w || m_cachedRT->GetSize().cy != h)) m_cachedRT = nullptr;
    if (!m_cachedRT) {
      app->GetRenderFactory()->CreateRenderTarget(&m_cachedRT, w, h);
      m_bCacheDirty = TRUE;
    }
    if (m_cachedRT && m_bCacheDirty) {
      RECT all{0, 0, w, h};
      m_cachedRT->SetViewportOrg(POINT{0, 0});
      m_cachedRT->ClearRect(&all, 0);
      m_cachedRT->SetViewportOrg(POINT{-m_rcWindow.left, -m_rcWindow.top});
      PaintSelf(m_cachedRT);
      m_cachedRT->SetViewportOrg(POINT{0, 0});
      m_bCacheDirty = FALSE;
    }
    RECT src{0, 0, w, h};
    if (m_cachedRT) pRT->AlphaBlend(&m_rcWindow, m_cachedRT, &src, alpha);
  } else {
    // "alpha" below opaque: the window and its children blend as one layer.
    if (alpha != 0xFF) pRT->PushLayer(&m_rcWindow, alpha);
    PaintSelf(pRT);
    if (alpha != 0xFF) pRT->PopLayer();
  }
  pRT->PopClip();
}

void SWindow::PaintSelf(IRenderTarget* pRT) {
  OnPaint(pRT);
  for (SWindow* c = m_pFirstChild; c; c = c->m_pNextSibling) c->PaintTree(pRT);
  PaintNonClient(pRT);
}

void SWindow::PaintNonClient(IRenderTarget* pRT) {
  SSkinObjBase* skin = m_style.m_strNcSkin.empty() ? nullptr : GETSKIN(m_style.m_strNcSkin, GetScale());
  COLORREF border = m_style.m_crBorder;
  RECT client;
  GetClientRect(&client);
  if ((!skin && border == CR_INVALID) || SameRect(client, m_rcWindow)) return;
  pRT->PushClipRect(&client, RGN_DIFF);
  if (skin)
    skin->DrawByState(pRT, &m_rcWindow, IsDisabled(TRUE) ? (DWORD)WndState_Disable : m_dwState);
  else
    pRT->FillSolidRect(&m_rcWindow, border);
  pRT->PopClip();
}

void SWindow::MarkCacheDirty() {
  for (SWindow* w = this; w; w = w->m_pParent) w->m_bCacheDirty = TRUE;
}

void SWindow::BeforePaintEx(IRenderTarget* pRT) {
  int scale = GetScale();
  IFont* font = m_style.GetTextFont(scale);
  if (font) pRT->SelectObject(font);
  COLORREF cr = m_style.GetTextColor(IsDisabled(TRUE) ? (DWORD)WndState_Disable : m_dwState);
  pRT->SetTextColor(cr == CR_INVALID ? RGBA(0, 0, 0, 255) : cr);
  pRT->SetLineSpacing(m_style.GetInterHeight(scale));
}

void SWindow::DrawWindowText(IRenderTarget* pRT, const RECT& rc) {
  SStringW text = GetWindowText();
  if (text.empty()) return;
  BeforePaintEx(pRT);
  RECT r = rc;
  pRT->DrawText(text.c_str(), static_cast<int>(text.size()), &r, m_style.GetTextAlign());
}

void SWindow::OnPaint(IRenderTarget* pRT) {
  // The margin belongs to the non-client skin; background and skin fill the client.
  RECT client;
  GetClientRect(&client);
  COLORREF bk = m_style.GetBkColor(IsDisabled(TRUE) ? (DWORD)WndState_Disable : m_dwState);
  if (bk != CR_INVALID) {
    if (m_style.m_ptRound.x > 0 || m_style.m_ptRound.y > 0)
      pRT->FillSolidRoundRect(&client, m_style.m_ptRound, bk);
    else
      pRT->FillSolidRect(&client, bk);
  }
  if (m_pBgSkin) m_pBgSkin->DrawByState(pRT, &client, m_dwState);
  RECT rc;
  GetTextRect(&rc);
  DrawWindowText(pRT, rc);
  PaintFocus(pRT);
}

// ---- SCheckBox

SCheckBox::SCheckBox() {
  m_strSkinName = L"_skin.sys.checkbox";
  m_pBgSkin = GETSKIN(m_strSkinName, 100);
}

RECT SCheckBox::BoxRect() {
  RECT rc;
  GetClientRect(&rc);
  SIZE box{13 * GetScale() / 100, 13 * GetScale() / 100};
  if (m_pBgSkin) box = m_pBgSkin->GetSkinSize();
  int top = rc.top + (rc.bottom - rc.top - box.cy) / 2;
  return RECT{rc.left, top, rc.left + box.cx, top + box.cy};
}

HRESULT SCheckBox::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (SAttr::NameIs(name, L"checked")) {
    if (bLoading)
      m_dwState = SAttr::Bool(value) ? (m_dwState | WndState_Check) : (m_dwState & ~WndState_Check);
    else
      SetCheck(SAttr::Bool(value));
    return S_OK;
  }
  return SButton::SetAttribute(name, value, bLoading);
}

SIZE SCheckBox::GetDesiredSize(int wHint, int hHint) {
  SIZE sz = SButton::GetDesiredSize(wHint, hHint);
  RECT box = BoxRect();
  sz.cx += box.right - box.left + 4;
  sz.cy = std::max(sz.cy, box.bottom - box.top);
  return sz;
}

void SCheckBox::OnPaint(IRenderTarget* pRT) {
  COLORREF bk = m_style.GetBkColor(m_dwState);
  if (bk != CR_INVALID) pRT->FillSolidRect(&m_rcWindow, bk);
  RECT box = BoxRect();
  if (m_pBgSkin) {
    m_pBgSkin->DrawByState(pRT, &box, m_dwState);
  } else {
    // No system skin in the bundle: a framed box, filled when checked.
    pRT->FillSolidRect(&box, RGBA(96, 96, 96, 255));
    RECT in{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    pRT->FillSolidRect(&in, RGBA(255, 255, 255, 255));
    if (IsChecked()) {
      RECT mark{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
      pRT->FillSolidRect(&mark, RGBA(32, 32, 32, 255));
    }
  }
  RECT rc;
  GetTextRect(&rc);
  rc.left = box.right + 4;
  DrawWindowText(pRT, rc);
}

BOOL SCheckBox::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_LBUTTONUP && ReleasedInside(lParam)) SetCheck(!IsChecked());
  return SButton::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

// ---- SRadioBox

BOOL SRadioBox::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_LBUTTONUP && ReleasedInside(lParam) && !IsChecked()) {
    for (SWindow* s = m_pParent ? m_pParent->GetWindow(GSW_FIRSTCHILD) : nullptr; s; s = s->GetWindow(GSW_NEXTSIBLING))
      if (s != this && sobj_cast<SRadioBox>(s) && s->IsChecked()) s->SetCheck(FALSE);
    SetCheck(TRUE);
  }
  // Past the check box: a click never unchecks a radio.
  return SButton::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

// ---- SProgress

void SProgress::SetRange(int nMin, int nMax) {
  m_nMin = nMin;
  m_nMax = std::max(nMin, nMax);
  SetValue(m_nValue);
  Invalidate();
}

void SProgress::GetRange(int* pMin, int* pMax) const {
  if (pMin) *pMin = m_nMin;
  if (pMax) *pMax = m_nMax;
}

BOOL SProgress::SetValue(int nValue) {
  m_nValue = std::clamp(nValue, m_nMin, m_nMax);
  Invalidate();
  return TRUE;
}

HRESULT SProgress::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (SAttr::NameIs(name, L"min"))
    m_nMin = SAttr::Int(value);
  else if (SAttr::NameIs(name, L"max"))
    m_nMax = SAttr::Int(value);
  else if (SAttr::NameIs(name, L"value"))
    m_nValue = SAttr::Int(value);
  else if (SAttr::NameIs(name, L"bkgndSkin"))
    m_pSkinBg = GETSKIN(value, GetScale());
  else if (SAttr::NameIs(name, L"posSkin"))
    m_pSkinPos = GETSKIN(value, GetScale());
  else
    return SWindow::SetAttribute(name, value, bLoading);
  if (!bLoading) Invalidate();
  return S_OK;
}

void SProgress::OnPaint(IRenderTarget* pRT) {
  RECT rc;
  GetClientRect(&rc);
  if (m_pSkinBg) m_pSkinBg->DrawByState(pRT, &rc, 0);
  if (!m_pSkinPos || m_nMax <= m_nMin) return;
  long long w = rc.right - rc.left;
  RECT pos = rc;
  pos.right = rc.left + static_cast<LONG>(w * (m_nValue - m_nMin) / (m_nMax - m_nMin));
  if (pos.right > pos.left) m_pSkinPos->DrawByState(pRT, &pos, 0);
}

// ---- toolkit timers

namespace {

struct SwndTimer {
  SWND swnd;
  UINT id;
  HWND host;  // null: pending until the container has a native window
  UINT elapse;
};
std::map<UINT_PTR, SwndTimer>& Timers() {
  static std::map<UINT_PTR, SwndTimer> timers;
  return timers;
}
UINT_PTR g_nextTimerKey = 0x40000000;

void CALLBACK SwndTimerProc(HWND, UINT, UINT_PTR key, DWORD) {
  auto it = Timers().find(key);
  if (it == Timers().end()) return;
  if (SWindow* w = SWindowMgr::GetWindow(it->second.swnd)) w->SSendMessage(WM_TIMER, it->second.id);
}

std::map<UINT_PTR, SwndTimer>::iterator FindTimer(SWND swnd, UINT id) {
  for (auto it = Timers().begin(); it != Timers().end(); ++it)
    if (it->second.swnd == swnd && it->second.id == id) return it;
  return Timers().end();
}

}  // namespace

// Layouts load before their host's native window exists: a timer set then (a control's
// WM_CREATE) waits for it instead of failing.
BOOL SWindow::SetTimer(UINT id, UINT uElapse) {
  if (!m_pContainer) return FALSE;
  HWND host = m_pContainer->GetHostHwnd();
  auto it = FindTimer(m_swnd, id);
  UINT_PTR key = it != Timers().end() ? it->first : g_nextTimerKey++;
  if (host && !::SetTimer(host, key, uElapse, SwndTimerProc)) return FALSE;
  Timers()[key] = SwndTimer{m_swnd, id, host, uElapse};
  return TRUE;
}

BOOL SWindow::KillTimer(UINT id) {
  auto it = FindTimer(m_swnd, id);
  if (it == Timers().end()) return FALSE;
  if (it->second.host) ::KillTimer(it->second.host, it->first);
  Timers().erase(it);
  return TRUE;
}

namespace internal {

void ArmPendingTimers(ISwndContainer* container) {
  HWND host = container->GetHostHwnd();
  for (auto& [key, t] : Timers()) {
    SWindow* w = t.host ? nullptr : SWindowMgr::GetWindow(t.swnd);
    if (!w || w->GetContainer() != container) continue;
    if (::SetTimer(host, key, t.elapse, SwndTimerProc)) t.host = host;
  }
}

void KillAllTimers(ULONG_PTR swnd) {
  for (auto it = Timers().begin(); it != Timers().end();) {
    if (it->second.swnd == swnd) {
      if (it->second.host && IsWindow(it->second.host)) ::KillTimer(it->second.host, it->first);
      it = Timers().erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace internal

}  // namespace SOUI
