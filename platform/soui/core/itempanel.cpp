// Item panels: a tree of its own inside a list, drawn at the list's rectangle for it.
#include "SItemPanel.h"

#include <windows.h>

#include "qx/soui.h"

namespace SOUI {

namespace {

using internal::PointOf;

// Native timer keys of delayed repaints: the panel's handle above the toolkit's other keys.
constexpr UINT_PTR kRedrawKeyBase = 0x50000000;

bool IsMouse(UINT uMsg) { return uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST; }

}  // namespace

SItemPanel::SItemPanel(SWindow* pFrameHost, IItemContainer* pItemContainer)
    : m_pFrmHost(pFrameHost), m_pItemContainer(pItemContainer) {
  m_pContainer = this;
  m_evtSet.addEvent(EventItemPanelClick::EventID, EventItemPanelClick::GetEventName());
}

SItemPanel* SItemPanel::Create(SWindow* pFrameHost, pugi::xml_node xmlNode, IItemContainer* pItemContainer) {
  auto* panel = new SItemPanel(pFrameHost, pItemContainer);
  if (xmlNode) panel->InitFromXml(xmlNode);
  return panel;
}

void SItemPanel::Destroy() {
  if (m_bRedrawPending && GetHostHwnd()) ::KillTimer(GetHostHwnd(), kRedrawKeyBase + m_swnd);
  SSendMessage(WM_DESTROY);
  DestroyAllChildren();
  delete this;
}

RECT SItemPanel::GetItemRect() const {
  RECT rc{0, 0, 0, 0};
  m_pItemContainer->OnItemGetRect(this, rc);
  return rc;
}

void SItemPanel::ModifyItemState(DWORD dwStateAdd, DWORD dwStateRemove) {
  bool muted = m_evtSet.isMuted();
  m_evtSet.setMutedState(true);
  ModifyState(dwStateAdd, dwStateRemove, FALSE);
  m_evtSet.setMutedState(muted);
}

void SItemPanel::Draw(IRenderTarget* pRT, const RECT& rc) {
  POINT old{0, 0};
  pRT->OffsetViewportOrg(rc.left, rc.top, &old);
  PaintTree(pRT);
  pRT->SetViewportOrg(old);
}

LRESULT SItemPanel::DoFrameEvent(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pHandled) {
  BOOL handled = FALSE;
  LRESULT result = 0;
  if (uMsg == WM_MOUSEHOVER || uMsg == WM_MOUSELEAVE) {
    if (uMsg == WM_MOUSELEAVE) {
      if (SWindow* old = SWindowMgr::GetWindow(m_swndHover); old && old != this) old->SSendMessage(WM_MOUSELEAVE);
      m_swndHover = 0;
    }
    result = SSendMessage(uMsg, wParam, lParam, &handled);
  } else if (IsMouse(uMsg)) {
    POINT pt = PointOf(lParam);
    SWindow* under = SwndFromPoint(pt);
    SWND hover = under ? under->GetSwnd() : 0;
    if (hover != m_swndHover) {
      if (SWindow* old = SWindowMgr::GetWindow(m_swndHover); old && old != this) old->SSendMessage(WM_MOUSELEAVE);
      m_swndHover = hover;
      if (under && under != this && !under->IsDisabled(TRUE)) under->SSendMessage(WM_MOUSEHOVER, wParam, lParam);
    }
    if (uMsg == WM_LBUTTONDOWN) {
      EventItemPanelClick evt(this);
      FireEvent(evt);
    }
    SWindow* target = m_swndCapture ? SWindowMgr::GetWindow(m_swndCapture) : under;
    if (target && !target->IsDisabled(TRUE)) result = target->SSendMessage(uMsg, wParam, lParam, &handled);
  } else if (SWindow* focus = SWindowMgr::GetWindow(m_swndFocus)) {
    result = focus->SSendMessage(uMsg, wParam, lParam, &handled);
  }
  if (pHandled) *pHandled = handled;
  return result;
}

void SItemPanel::RestoreFocus() {
  if (m_swndFocusStored) OnSetSwndFocus(m_swndFocusStored);
  m_swndFocusStored = 0;
}

void SItemPanel::ClearFocus() { OnSetSwndFocus(0); }

BOOL SItemPanel::OnSetSwndFocus(SWND swnd) {
  if (swnd == m_swndFocus) return TRUE;
  SWND old = m_swndFocus;
  m_swndFocus = swnd;
  if (SWindow* w = SWindowMgr::GetWindow(old)) w->SSendMessage(WM_KILLFOCUS, static_cast<WPARAM>(swnd));
  if (SWindow* w = SWindowMgr::GetWindow(swnd)) w->SSendMessage(WM_SETFOCUS, static_cast<WPARAM>(old));
  return TRUE;
}

BOOL SItemPanel::OnFireEvent(EventArgs& evt) { return m_pFrmHost->FireEvent(evt); }

int SItemPanel::GetScale() const { return m_pFrmHost->GetScale(); }

SStringW SItemPanel::GetTranslatorContext() const { return m_pFrmHost->GetTrCtx(); }

HWND SItemPanel::GetHostHwnd() const {
  ISwndContainer* c = m_pFrmHost->GetContainer();
  return c ? c->GetHostHwnd() : nullptr;
}

void CALLBACK SItemPanel::OnRedrawTimer(HWND hWnd, UINT, UINT_PTR key, DWORD) {
  ::KillTimer(hWnd, key);
  // The panel may be gone: it is found by its handle.
  auto* panel = static_cast<SItemPanel*>(SWindowMgr::GetWindow(static_cast<SWND>(key - kRedrawKeyBase)));
  if (!panel) return;
  panel->m_bRedrawPending = false;
  panel->m_pFrmHost->Invalidate();
}

void SItemPanel::OnRedraw(const RECT&) {
  HWND host = GetHostHwnd();
  if (!m_pItemContainer->IsItemRedrawDelay() || !host) return m_pFrmHost->Invalidate();
  if (m_bRedrawPending) return;
  m_bRedrawPending = ::SetTimer(host, kRedrawKeyBase + m_swnd, kRedrawDelay, OnRedrawTimer) != 0;
  if (!m_bRedrawPending) m_pFrmHost->Invalidate();
}

SWND SItemPanel::OnSetSwndCapture(SWND swnd) {
  SWND old = m_swndCapture;
  m_swndCapture = swnd;
  m_pItemContainer->OnItemSetCapture(this, TRUE);
  return old;
}

BOOL SItemPanel::OnReleaseSwndCapture() {
  m_swndCapture = 0;
  m_pItemContainer->OnItemSetCapture(this, FALSE);
  return TRUE;
}

BOOL SItemPanel::RegisterTimelineHandler(ITimelineHandler* pHandler) {
  ISwndContainer* c = m_pFrmHost->GetContainer();
  return c && c->RegisterTimelineHandler(pHandler);
}

BOOL SItemPanel::UnregisterTimelineHandler(ITimelineHandler* pHandler) {
  ISwndContainer* c = m_pFrmHost->GetContainer();
  return c && c->UnregisterTimelineHandler(pHandler);
}

IAcceleratorMgr* SItemPanel::GetAcceleratorMgr() {
  ISwndContainer* c = m_pFrmHost->GetContainer();
  return c ? c->GetAcceleratorMgr() : nullptr;
}

}  // namespace SOUI
