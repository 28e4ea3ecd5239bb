// The header control: heads, their drawing, and the click, sizing and reordering gestures.
#include "SHeaderCtrl.h"

#include <windows.h>

#include <algorithm>

#include "SApp.h"
#include "qx/soui.h"

namespace SOUI {

namespace {

using internal::PointOf;

constexpr int kBorderZone = 4;
// A press must move this far before it drags a head.
constexpr int kDragStart = 4;

}  // namespace

SHeaderCtrl::SHeaderCtrl() {
  m_evtSet.addEvent(EventHeaderClick::EventID, EventHeaderClick::GetEventName());
  m_evtSet.addEvent(EventHeaderItemChanging::EventID, EventHeaderItemChanging::GetEventName());
  m_evtSet.addEvent(EventHeaderItemChanged::EventID, EventHeaderItemChanged::GetEventName());
  m_evtSet.addEvent(EventHeaderItemSwap::EventID, EventHeaderItemSwap::GetEventName());
  m_evtSet.addEvent(EventHeaderRelayout::EventID, EventHeaderRelayout::GetEventName());
}

int SHeaderCtrl::InsertItem(int iItem, LPCWSTR pszText, SLayoutSize width, SHDSORTFLAG stFlag, LPARAM lParam,
                            bool bVisible) {
  SHDITEM item;
  item.cx = width;
  item.strText = pszText ? pszText : L"";
  item.stFlag = stFlag;
  item.lParam = lParam;
  item.bVisible = bVisible;
  int n = GetItemCount();
  item.iOrder = iItem < 0 || iItem > n ? n : iItem;
  return InsertItem(iItem, item);
}

int SHeaderCtrl::InsertItem(int iItem, const SHDITEM& item) {
  int n = GetItemCount();
  if (iItem < 0 || iItem > n) iItem = n;
  // The new head's column takes its order index; the columns from it on move one up.
  for (SHDITEM& other : m_arrItems)
    if (other.iOrder >= item.iOrder) ++other.iOrder;
  m_arrItems.insert(m_arrItems.begin() + iItem, item);
  Redraw();
  return iItem;
}

BOOL SHeaderCtrl::DeleteItem(int iItem) {
  if (iItem < 0 || iItem >= GetItemCount()) return FALSE;
  int order = m_arrItems[iItem].iOrder;
  m_arrItems.erase(m_arrItems.begin() + iItem);
  for (SHDITEM& other : m_arrItems)
    if (other.iOrder > order) --other.iOrder;
  m_iHover = m_iPressed = m_iSizing = -1;
  Redraw();
  return TRUE;
}

void SHeaderCtrl::DeleteAllItems() {
  m_arrItems.clear();
  m_iHover = m_iPressed = m_iSizing = -1;
  Redraw();
}

const SHDITEM* SHeaderCtrl::ItemAt(int iItem) const {
  if (iItem < 0 || iItem >= GetItemCount()) return nullptr;
  return &m_arrItems[iItem];
}

BOOL SHeaderCtrl::GetItem(int iItem, SHDITEM* pItem) const {
  const SHDITEM* item = ItemAt(iItem);
  if (!item || !pItem) return FALSE;
  *pItem = *item;
  return TRUE;
}

BOOL SHeaderCtrl::SetItemSort(int iItem, SHDSORTFLAG stFlag) {
  if (!ItemAt(iItem)) return FALSE;
  m_arrItems[iItem].stFlag = stFlag;
  Redraw();
  return TRUE;
}

BOOL SHeaderCtrl::SetItemVisible(int iItem, bool bVisible) {
  if (!ItemAt(iItem)) return FALSE;
  m_arrItems[iItem].bVisible = bVisible;
  Redraw();
  return TRUE;
}

BOOL SHeaderCtrl::IsItemVisible(int iItem) const {
  const SHDITEM* item = ItemAt(iItem);
  return item && item->bVisible;
}

int SHeaderCtrl::GetItemWidth(int iItem) const {
  const SHDITEM* item = ItemAt(iItem);
  if (!item || !item->bVisible) return 0;
  return std::max(item->cx.toPixelSize(GetScale()), 0);
}

BOOL SHeaderCtrl::SetItemWidth(int iItem, int cx) {
  if (!ItemAt(iItem)) return FALSE;
  m_arrItems[iItem].cx = SLayoutSize(static_cast<float>(std::max(cx, 0)), SLayoutSize::px);
  m_arrItems[iItem].cx.set = true;
  Redraw();
  return TRUE;
}

int SHeaderCtrl::GetTotalWidth() const {
  int total = 0;
  for (int i = 0; i < GetItemCount(); ++i) total += GetItemWidth(i);
  return total;
}

RECT SHeaderCtrl::GetItemRect(int iItem) const {
  RECT client;
  GetClientRect(&client);
  int x = client.left;
  for (int i = 0; i < iItem && i < GetItemCount(); ++i) x += GetItemWidth(i);
  return RECT{x, client.top, x + GetItemWidth(iItem), client.bottom};
}

void SHeaderCtrl::UnlockUpdate() {
  if (m_nLock > 0 && --m_nLock == 0) Redraw();
}

void SHeaderCtrl::Redraw() {
  if (m_nLock == 0) Invalidate();
}

int SHeaderCtrl::BorderAt(POINT pt) const {
  RECT client;
  GetClientRect(&client);
  if (pt.y < client.top || pt.y >= client.bottom) return -1;
  // The last head whose edge is near: a head of width 0 can still be widened.
  int found = -1;
  for (int i = 0; i < GetItemCount(); ++i) {
    if (!m_arrItems[i].bVisible) continue;
    int right = GetItemRect(i).right;
    if (pt.x >= right - kBorderZone && pt.x < right + kBorderZone) found = i;
  }
  return found;
}

int SHeaderCtrl::ItemAt(POINT pt) const {
  for (int i = 0; i < GetItemCount(); ++i)
    if (internal::Inside(GetItemRect(i), pt)) return i;
  return -1;
}

BOOL SHeaderCtrl::OnSetCursor(const POINT& pt) {
  if (m_bFixWidth || (m_iSizing < 0 && BorderAt(pt) < 0)) return SWindow::OnSetCursor(pt);
  ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
  return TRUE;
}

void SHeaderCtrl::OnHeadMouse(UINT uMsg, POINT pt) {
  if (uMsg == WM_LBUTTONDOWN) {
    m_ptPress = pt;
    m_iSizing = m_bFixWidth ? -1 : BorderAt(pt);
    if (m_iSizing >= 0) {
      m_nSizingStart = GetItemWidth(m_iSizing);
    } else {
      m_iPressed = ItemAt(pt);
      if (m_iPressed >= 0) m_arrItems[m_iPressed].state |= WndState_PushDown;
    }
    m_bDragging = false;
    SetCapture();
    Redraw();
    return;
  }
  if (uMsg == WM_MOUSEMOVE) {
    if (m_iSizing >= 0) {
      SetItemWidth(m_iSizing, m_nSizingStart + pt.x - m_ptPress.x);
      EventHeaderItemChanging evt(this);
      evt.iItem = m_iSizing;
      evt.nWidth = GetItemWidth(m_iSizing);
      FireEvent(evt);
    } else if (m_iPressed >= 0) {
      if (m_bItemSwapEnable && std::abs(pt.x - m_ptPress.x) > kDragStart) m_bDragging = true;
    } else {
      int hover = ItemAt(pt);
      if (hover == m_iHover) return;
      if (ItemAt(m_iHover)) m_arrItems[m_iHover].state &= ~WndState_Hover;
      m_iHover = hover;
      if (hover >= 0) m_arrItems[hover].state |= WndState_Hover;
      Redraw();
    }
    return;
  }
  // WM_LBUTTONUP
  ReleaseCapture();
  if (m_iSizing >= 0) {
    EventHeaderItemChanged evt(this);
    evt.iItem = m_iSizing;
    evt.nWidth = GetItemWidth(m_iSizing);
    m_iSizing = -1;
    FireEvent(evt);
    return;
  }
  int pressed = m_iPressed;
  m_iPressed = -1;
  if (pressed < 0) return;
  m_arrItems[pressed].state &= ~WndState_PushDown;
  int under = ItemAt(pt);
  Redraw();
  if (m_bDragging) {
    m_bDragging = false;
    if (under < 0 || under == pressed) return;
    SHDITEM moved = m_arrItems[pressed];
    m_arrItems.erase(m_arrItems.begin() + pressed);
    m_arrItems.insert(m_arrItems.begin() + under, moved);
    EventHeaderItemSwap evt(this);
    evt.iOldIndex = pressed;
    evt.iNewIndex = under;
    FireEvent(evt);
    return;
  }
  if (under != pressed || !m_bSortHeader) return;
  EventHeaderClick evt(this);
  evt.iItem = pressed;
  FireEvent(evt);
}

BOOL SHeaderCtrl::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnHeadMouse(WM_LBUTTONDOWN, PointOf(lParam));
      return TRUE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      OnHeadMouse(uMsg, PointOf(lParam));
      return TRUE;
    case WM_MOUSELEAVE:
      if (ItemAt(m_iHover)) m_arrItems[m_iHover].state &= ~WndState_Hover;
      m_iHover = -1;
      Redraw();
      break;
    case WM_SIZE: {
      EventHeaderRelayout evt(this);
      FireEvent(evt);
      Redraw();
      break;
    }
  }
  return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

void SHeaderCtrl::OnPaint(IRenderTarget* pRT) {
  RECT client;
  GetClientRect(&client);
  COLORREF bk = m_style.GetBkColor(m_dwState);
  if (bk != CR_INVALID) pRT->FillSolidRect(&client, bk);
  if (m_pBgSkin) m_pBgSkin->DrawByState(pRT, &client, m_dwState);
  BeforePaintEx(pRT);
  for (int i = 0; i < GetItemCount(); ++i) DrawItem(pRT, GetItemRect(i), m_arrItems[i]);
}

void SHeaderCtrl::DrawItem(IRenderTarget* pRT, const RECT& rcItem, const SHDITEM& item) {
  if (!item.bVisible) return;
  if (m_pSkinItem) m_pSkinItem->DrawByState(pRT, &rcItem, item.state);
  SStringW text = ItemText(item);
  RECT rc = rcItem;
  pRT->DrawText(text.c_str(), static_cast<int>(text.size()), &rc, m_style.GetTextAlign());
  DrawSortSymbol(pRT, rcItem, item);
}

SStringW SHeaderCtrl::ItemText(const SHDITEM& item) const {
  SApplication* app = SApplication::getSingletonPtr();
  return app ? app->tr(item.strText, GetTrCtx()) : item.strText;
}

void SHeaderCtrl::DrawSortSymbol(IRenderTarget* pRT, const RECT& rcItem, const SHDITEM& item) {
  if (item.stFlag == ST_NULL || !m_pSkinSort) return;
  SIZE sz = m_pSkinSort->GetSkinSize();
  int top = rcItem.top + (rcItem.bottom - rcItem.top - sz.cy) / 2;
  int left = (m_style.GetTextAlign() & DT_RIGHT) ? rcItem.left + 2 : rcItem.right - sz.cx - 2;
  RECT sort{left, top, left + sz.cx, top + sz.cy};
  m_pSkinSort->DrawByIndex(pRT, &sort, item.stFlag == ST_UP ? 0 : 1);
}

BOOL SHeaderCtrl::OnCreateChildren(pugi::xml_node xmlNode) {
  pugi::xml_node items = xmlNode.child("items");
  LockUpdate();
  for (pugi::xml_node node : items.children("item")) {
    SHDITEM item;
    item.strText = SAttr::String(SAttr::Trim(XmlW(node.text().get())));
    pugi::xml_attribute width = node.attribute("width");
    item.cx = SLayoutSize::Parse(width ? XmlW(width.value()) : L"50");
    item.lParam = static_cast<LPARAM>(node.attribute("userData").as_ullong(0));
    item.stFlag = static_cast<SHDSORTFLAG>(node.attribute("sortFlag").as_uint(0));
    pugi::xml_attribute visible = node.attribute("visible");
    item.bVisible = !visible || SAttr::Bool(XmlW(visible.value()));
    item.iOrder = GetItemCount();
    InsertItem(-1, item);
  }
  UnlockUpdate();
  return SWindow::OnCreateChildren(xmlNode);
}

HRESULT SHeaderCtrl::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (SAttr::NameIs(name, L"itemSkin")) {
    m_pSkinItem = GETSKIN(value, GetScale());
  } else if (SAttr::NameIs(name, L"sortSkin")) {
    m_pSkinSort = GETSKIN(value, GetScale());
  } else if (SAttr::NameIs(name, L"fixWidth")) {
    m_bFixWidth = SAttr::Bool(value);
  } else if (SAttr::NameIs(name, L"itemSwapEnable")) {
    m_bItemSwapEnable = SAttr::Bool(value);
  } else if (SAttr::NameIs(name, L"sortHeader")) {
    m_bSortHeader = SAttr::Bool(value);
  } else {
    return SWindow::SetAttribute(name, value, bLoading);
  }
  return AfterAttribute(name, value, bLoading, S_OK);
}

}  // namespace SOUI
