#include "uikit/SMCListViewEx.h"

#include <algorithm>

namespace SOUI {

namespace {

POINT PointOfParam(LPARAM lParam) { return POINT{(short)LOWORD(lParam), (short)HIWORD(lParam)}; }
LPARAM ParamOf(POINT pt) { return MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)); }
bool Inside(const RECT& r, POINT pt) { return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom; }
bool Meets(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}
RECT Clipped(const RECT& r, const RECT& to) {
  return RECT{std::max(r.left, to.left), std::max(r.top, to.top), std::min(r.right, to.right),
              std::min(r.bottom, to.bottom)};
}
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// ---- the observer

void SMCListViewDataSetObserverEx::onChanged() { m_pOwner->OnDataSetChanged(); }
void SMCListViewDataSetObserverEx::onInvalidated() { m_pOwner->OnDataSetInvalidated(); }
void SMCListViewDataSetObserverEx::OnItemChanged(int) { m_pOwner->OnDataSetChanged(); }

// ---- creation, adapter and locator

SMCListViewEx::SMCListViewEx() {
  m_bFocusable = TRUE;
  m_observer.Attach(new SMCListViewDataSetObserverEx(this));
  m_evtSet.addEvent(EventLVSelChanging::EventID, EventLVSelChanging::GetEventName());
  m_evtSet.addEvent(EventLVSelChanged::EventID, EventLVSelChanged::GetEventName());
}

SMCListViewEx::~SMCListViewEx() {
  if (m_adapter) m_adapter->unregisterDataSetObserver(m_observer);
  ReleasePanels();
}

HRESULT SMCListViewEx::OnAttrDividerSkin(const SStringW& value, BOOL) {
  m_pSkinDivider = GETSKIN(value, GetScale());
  return S_OK;
}

BOOL SMCListViewEx::OnCreateChildren(pugi::xml_node xmlNode) {
  if (!SPanel::OnCreateChildren(xmlNode)) return FALSE;
  int scale = GetScale();
  if (pugi::xml_node tpl = xmlNode.child("template")) {
    m_xmlTemplate.append_copy(tpl);
    SLayoutSize height = SLayoutSize::Parse(XmlW(tpl.attribute("itemHeight").value()));
    CAutoRefPtr<IListViewItemLocator> locator;
    if (height.toPixelSize(scale) > 0) {
      locator.Attach(new SListViewItemLocatorFix(height, m_nDividerSize));
      locator->SetScale(scale);
    } else {
      pugi::xml_attribute def = tpl.attribute("defHeight");
      locator.Attach(
          new SListViewItemLocatorFlex(SLayoutSize::Parse(def ? XmlW(def.value()) : L"30dp"), m_nDividerSize));
    }
    AttachRowLocator(locator);
  }
  for (SWindow* c = GetWindow(GSW_FIRSTCHILD); c && !m_pHeader; c = c->GetWindow(GSW_NEXTSIBLING))
    m_pHeader = sobj_cast<SHeaderCtrl>(c);
  if (!m_pHeader) return FALSE;
  m_pHeader->SetAttribute(L"pos", L"0,0,-0," + std::to_wstring(GetHeaderHeight()), TRUE);
  m_pHeader->subscribeEvent(EventHeaderItemChanging::EventID, Subscriber(&SMCListViewEx::OnColumnRelayout, this));
  m_pHeader->subscribeEvent(EventHeaderItemSwap::EventID, Subscriber(&SMCListViewEx::OnColumnRelayout, this));
  m_pHeader->subscribeEvent(EventHeaderClick::EventID, Subscriber(&SMCListViewEx::OnHeaderClick, this));
  if (pugi::xml_node holder = xmlNode.child("template_holder")) {
    m_xmlHolder.append_copy(holder);
    CreateHolder();
  }
  return TRUE;
}

BOOL SMCListViewEx::AttachAdapter(IMCListAdapterEx* adapter) {
  if (!m_lvItemLocator) return FALSE;
  if (m_adapter) {
    m_adapter->unregisterDataSetObserver(m_observer);
    for (auto& recycled : m_itemRecycle)
      for (SItemPanel* p : recycled) p->Destroy();
    m_itemRecycle.clear();
    for (ItemInfo& info : m_lstItems) info.pItem->Destroy();
    m_lstItems.clear();
    m_pHoverItem = m_itemCapture = nullptr;
    m_iFirstVisible = -1;
  }
  m_adapter = adapter;
  m_lvItemLocator->SetAdapter(adapter);
  if (adapter) {
    adapter->InitByTemplate(m_xmlTemplate.first_child());
    adapter->registerDataSetObserver(m_observer);
    m_itemRecycle.assign(static_cast<size_t>(std::max(adapter->getViewTypeCount(), 1)), {});
    OnDataSetChanged();
  }
  return TRUE;
}

void SMCListViewEx::AttachRowLocator(IListViewItemLocator* pLocator) {
  m_lvItemLocator = pLocator;
  if (pLocator) pLocator->SetAdapter(m_adapter);
  OnDataSetChanged();
}

void SMCListViewEx::OnDataSetChanged() {
  if (!m_adapter) return;
  if (m_lvItemLocator) m_lvItemLocator->OnDataSetChanged();
  if (m_iSelItem >= m_adapter->getCount()) m_iSelItem = -1;
  UpdateScrollRange();
  PlaceHeader();
  UpdateScrollRange();
  RebuildVisibleRows();
}

void SMCListViewEx::OnDataSetInvalidated() {
  m_bDataSetInvalidated = TRUE;
  Invalidate();
}

void SMCListViewEx::ShowPanel(SItemPanel* pItem, BOOL bShow) {
  // A row's own state handlers do not run for the list's doing.
  pItem->GetEventSet()->setMutedState(true);
  pItem->SetVisible(bShow);
  pItem->GetEventSet()->setMutedState(false);
}

SItemPanel* SMCListViewEx::NewPanel() {
  SItemPanel* p = SItemPanel::Create(this, pugi::xml_node(), this);
  p->subscribeEvent(EventItemPanelClick::EventID, Subscriber(&SMCListViewEx::OnRowClick, this));
  ++m_nPanelsMade;
  return p;
}

void SMCListViewEx::ReleasePanels() {
  for (ItemInfo& info : m_lstItems) info.pItem->Destroy();
  m_lstItems.clear();
  for (auto& recycled : m_itemRecycle)
    for (SItemPanel* p : recycled) p->Destroy();
  m_itemRecycle.clear();
  if (m_pHolder) m_pHolder->Destroy();
  m_pHolder = m_pHoverItem = m_itemCapture = nullptr;
  m_iFirstVisible = -1;
}

// ---- the holder row

void SMCListViewEx::CreateHolder() {
  if (!m_xmlHolder.first_child() || m_pHolder) return;
  m_pHolder = NewPanel();
  m_pHolder->SetVisible(TRUE);
  if (m_pHolder->GetChildrenCount() == 0) {
    LayoutHolder();
    m_pHolder->InitFromXml(m_xmlHolder.first_child());
  }
}

void SMCListViewEx::LayoutHolder() {
  if (!m_pHeader || !m_pHolder) return;
  RECT rc{0, 0, m_pHeader->GetTotalWidth(), 100000};
  if (m_lvItemLocator && m_lvItemLocator->IsFixHeight())
    rc.bottom = m_lvItemLocator->GetItemHeight(0);
  else
    rc.bottom = m_pHolder->GetDesiredSize(rc.right, -1).cy;
  m_pHolder->Move(&rc);
  m_pHolder->UpdateLayout();
}

int SMCListViewEx::HolderPosition() const {
  if (!m_pHolder) return -1;
  if (!m_adapter || !m_lvItemLocator) return 0;
  int step = m_lvItemLocator->GetItemHeight(0) + m_lvItemLocator->GetDividerSize();
  int count = m_adapter->getCount();
  // Rows without height fill nothing: the holder comes after the last one.
  if (step <= 0) return count;
  RECT items = GetItemsRect();
  int h = items.bottom - items.top;
  int first = GetScrollPos(TRUE) / step;
  int rows = h / step - 1 + (h % step != 0 ? 1 : 0);
  return std::min(first + rows, count);
}

RECT SMCListViewEx::RowRect(int position) const {
  RECT client;
  GetClientRect(&client);
  RECT inset = m_style.GetPadding(GetScale());
  int top = client.top + GetHeaderHeight() + (m_lvItemLocator->Item2Position(position) - GetScrollPos(TRUE));
  int left = client.left + inset.left - GetScrollPos(FALSE);
  return RECT{left, top, left + (m_pHeader ? m_pHeader->GetTotalWidth() : 0),
              top + m_lvItemLocator->GetItemHeight(position)};
}

BOOL SMCListViewEx::OnItemGetRect(const SItemPanel* pItem, RECT& rcItem) const {
  int position = static_cast<int>(pItem->GetItemIndex());
  if (m_pHolder) {
    int holder = HolderPosition();
    if (pItem == m_pHolder || position == -1)
      position = holder;
    else if (position == holder)
      ++position;
  }
  rcItem = RowRect(position);
  return TRUE;
}

// ---- rows

int SMCListViewEx::RowHeight(int iItem) const { return m_lvItemLocator->GetItemHeight(iItem); }

SItemPanel* SMCListViewEx::VisiblePanel(int iItem) const {
  if (m_iFirstVisible < 0 || iItem < m_iFirstVisible || iItem >= m_iFirstVisible + GetVisibleCount()) return nullptr;
  return m_lstItems[iItem - m_iFirstVisible].pItem;
}

SItemPanel* SMCListViewEx::ItemPanelAt(int iItem) const {
  if (!m_adapter || iItem < 0 || iItem >= m_adapter->getCount()) return nullptr;
  for (const ItemInfo& info : m_lstItems)
    if (info.pItem->GetItemIndex() == iItem) return info.pItem;
  return nullptr;
}

void SMCListViewEx::LayoutColumns(SItemPanel* pItem, int height) {
  if (!m_pHeader) return;
  int x = 0;
  for (int k = 0; k < m_pHeader->GetItemCount(); ++k) {
    int w = m_pHeader->GetItemWidth(k);
    SWindow* cell = pItem->FindChildByName(m_adapter->ColumnNameOf(m_pHeader->ItemAt(k)->iOrder));
    if (!cell) continue;
    RECT rc{x, 0, x + w, height};
    cell->Move(&rc);
    x += w;
  }
}

void SMCListViewEx::RebuildVisibleRows() {
  if (!m_adapter || !m_lvItemLocator) return;
  int oldFirst = m_iFirstVisible, oldCount = GetVisibleCount();
  int oldTotal = m_lvItemLocator->GetTotalHeight();
  int scroll = GetScrollPos(TRUE), page = static_cast<int>(Info(TRUE).nPage);
  int first = m_lvItemLocator->Position2Item(scroll);
  int pos = first >= 0 ? m_lvItemLocator->Item2Position(first) : 0;
  int hovered = m_pHoverItem ? static_cast<int>(m_pHoverItem->GetItemIndex()) : -1;
  m_pHoverItem = nullptr;
  std::vector<ItemInfo> old;
  old.swap(m_lstItems);
  std::vector<bool> taken(old.size(), false);
  auto recycle = [&](size_t k) {
    SItemPanel* item = old[k].pItem;
    if (item->GetState() & WndState_Hover) item->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
    if (item->GetState() & WndState_Check) {
      item->ModifyItemState(0, WndState_Check);
      item->ClearFocus();
    }
    ShowPanel(item, FALSE);
    size_t slot = static_cast<size_t>(std::clamp(old[k].nType, 0, static_cast<int>(m_itemRecycle.size()) - 1));
    m_itemRecycle[slot].push_back(item);
    taken[k] = true;
  };
  // Old rows outside the new range are free before the new rows are made: a jump reuses them.
  for (size_t k = 0; k < old.size(); ++k) {
    int row = oldFirst + static_cast<int>(k);
    if (first < 0 || row < first || m_lvItemLocator->Item2Position(row) >= scroll + page) recycle(k);
  }
  int width = m_pHeader ? m_pHeader->GetTotalWidth() : 0;
  int count = m_adapter->getCount();
  for (int i = first; first >= 0 && pos < scroll + page && i < count; ++i) {
    DWORD state = (i == hovered ? WndState_Hover : 0) | (m_adapter->IsItemSelected(i) ? WndState_Check : 0);
    int type = m_adapter->getItemViewType(i, state);
    size_t slot = static_cast<size_t>(std::clamp(type, 0, static_cast<int>(m_itemRecycle.size()) - 1));
    SItemPanel* item = nullptr;
    if (oldFirst >= 0 && i >= oldFirst && i < oldFirst + oldCount && !taken[i - oldFirst] &&
        old[i - oldFirst].nType == type) {
      item = old[i - oldFirst].pItem;
      taken[i - oldFirst] = true;
    } else if (!m_itemRecycle[slot].empty()) {
      item = m_itemRecycle[slot].front();
      m_itemRecycle[slot].pop_front();
    } else {
      item = NewPanel();
    }
    item->SetItemIndex(i);
    ShowPanel(item, TRUE);
    RECT rc{0, 0, width, 100000};
    if (m_lvItemLocator->IsFixHeight()) {
      rc.bottom = RowHeight(i);
      item->Move(&rc);
    }
    item->ModifyItemState(state, 0xFF);
    if (state & WndState_Hover) m_pHoverItem = item;
    m_adapter->getView(i, item, m_xmlTemplate.first_child());
    if (!m_lvItemLocator->IsFixHeight()) {
      SIZE sz{0, 0};
      m_adapter->getViewDesiredSize(&sz, i, item, &rc);
      m_lvItemLocator->SetItemHeight(i, sz.cy);
      rc.bottom = sz.cy;
      item->Move(&rc);
    }
    item->UpdateLayout();
    LayoutColumns(item, rc.bottom);
    m_lstItems.push_back(ItemInfo{item, type});
    pos += rc.bottom + m_lvItemLocator->GetDividerSize();
  }
  LayoutHolder();
  for (size_t k = 0; k < old.size(); ++k)
    if (!taken[k]) recycle(k);
  m_iFirstVisible = first;
  if (!m_lvItemLocator->IsFixHeight() && m_lvItemLocator->GetTotalHeight() != oldTotal) {
    UpdateScrollRange();
    RebuildVisibleRows();
  }
}

void SMCListViewEx::RefreshItem(int iItem) {
  SItemPanel* item = VisiblePanel(iItem);
  if (!item) return;
  if (m_lvItemLocator->IsFixHeight())
    m_adapter->getView(iItem, item, m_xmlTemplate.first_child());
  else
    RebuildVisibleRows();
}

// ---- header and columns

RECT SMCListViewEx::GetItemsRect() const {
  RECT rc;
  GetClientRect(&rc);
  rc.top += GetHeaderHeight();
  return rc;
}

void SMCListViewEx::PlaceHeader() {
  if (!m_pHeader) return;
  RECT client;
  GetClientRect(&client);
  RECT inset = m_style.GetPadding(GetScale());
  RECT rc{client.left - GetScrollPos(FALSE) + inset.left, client.top, client.right - inset.right,
          client.top + GetHeaderHeight()};
  m_pHeader->Move(&rc);
}

void SMCListViewEx::UpdateScrollRange() {
  if (!m_lvItemLocator) return;
  SIZE content{m_pHeader ? m_pHeader->GetTotalWidth() : 0, m_lvItemLocator->GetTotalHeight()};
  if (m_pHolder) content.cy += m_pHolder->GetWindowRect().bottom - m_pHolder->GetWindowRect().top;
  RECT view;
  SWindow::GetClientRect(&view);
  view.top += GetHeaderHeight();
  view.bottom = std::max(view.bottom, view.top);
  int w = view.right - view.left, h = view.bottom - view.top, b = GetSbWidth();
  m_bShowV = m_bShowH = FALSE;
  SCROLLINFO& v = m_siVer;
  SCROLLINFO& hz = m_siHoz;
  auto fit = [](SCROLLINFO& si, int page) {
    si.nPage = static_cast<UINT>(page);
    si.nMin = 0;
    si.nMax = page - 1;
    si.nPos = 0;
  };
  bool needV = h < content.cy || (h < content.cy + b && w < content.cx && m_bHScrollShow);
  if (needV) {
    if (m_bVScrollShow) {
      m_bShowV = TRUE;
      v.nMin = 0, v.nMax = content.cy - 1, v.nPage = static_cast<UINT>(h);
    }
    if (m_bHScrollShow && w - b < content.cx) {
      m_bShowH = TRUE;
      if (m_bVScrollShow) v.nPage = static_cast<UINT>(std::max(h - b, 0));
      hz.nMin = 0, hz.nMax = content.cx - 1, hz.nPage = static_cast<UINT>(std::max(w - b, 0));
    } else {
      fit(hz, w);
    }
  } else {
    fit(v, h);
    if (m_bHScrollShow && w < content.cx) {
      m_bShowH = TRUE;
      hz.nMin = 0, hz.nMax = content.cx - 1, hz.nPage = static_cast<UINT>(w);
    } else {
      fit(hz, w);
    }
  }
  if (m_bShowH && hz.nPos + static_cast<int>(hz.nPage) > content.cx)
    hz.nPos = std::max(content.cx - static_cast<int>(hz.nPage), 0);
  if (m_bShowV && v.nPos + static_cast<int>(v.nPage) > content.cy)
    v.nPos = std::max(content.cy - static_cast<int>(v.nPage), 0);
  SetScrollPos(FALSE, hz.nPos, TRUE);
  SetScrollPos(TRUE, v.nPos, TRUE);
  RequestRelayout();
  Invalidate();
}

bool SMCListViewEx::OnColumnRelayout(EventArgs*) {
  UpdateScrollRange();
  PlaceHeader();
  int width = m_pHeader->GetTotalWidth();
  for (ItemInfo& info : m_lstItems) {
    RECT rc;
    info.pItem->GetClientRect(&rc);
    rc.right = width;
    info.pItem->Move(&rc);
    int x = 0;
    for (int k = 0; k < m_pHeader->GetItemCount(); ++k) {
      int w = m_pHeader->GetItemWidth(k);
      RECT cellRect{x, rc.top, x + w, rc.bottom};
      x += w;
      if (SWindow* cell = info.pItem->FindChildByName(m_adapter->ColumnNameOf(m_pHeader->ItemAt(k)->iOrder)))
        cell->Move(&cellRect);
    }
  }
  Invalidate();
  return true;
}

bool SMCListViewEx::OnHeaderClick(EventArgs* e) {
  if (!m_adapter) return true;
  int n = m_pHeader->GetItemCount();
  std::vector<SHDSORTFLAG> flags(static_cast<size_t>(n), ST_NULL);
  std::vector<int> positions(static_cast<size_t>(n), -1);
  int clicked = -1;
  for (int k = 0; k < n; ++k) {
    const SHDITEM* item = m_pHeader->ItemAt(k);
    if (item->iOrder < 0 || item->iOrder >= n) continue;
    flags[item->iOrder] = item->stFlag;
    positions[item->iOrder] = k;
    if (k == static_cast<EventHeaderClick*>(e)->iItem) clicked = item->iOrder;
  }
  if (!m_adapter->SortByColumn(clicked, flags.data(), n)) return true;
  for (int k = 0; k < n; ++k)
    if (positions[k] >= 0) m_pHeader->SetItemSort(positions[k], flags[k]);
  OnDataSetChanged();
  return true;
}

int SMCListViewEx::AddColumn(int iCol, LPCWSTR pszText, int nWidth, LPARAM lParam) {
  if (!m_pHeader) return -1;
  SLayoutSize width(static_cast<float>(nWidth), SLayoutSize::px);
  width.set = true;
  int r = m_pHeader->InsertItem(iCol, pszText, width, ST_NULL, lParam);
  UpdateScrollRange();
  return r;
}

void SMCListViewEx::RemoveColumn(int iCol) {
  if (m_pHeader && m_pHeader->DeleteItem(iCol)) UpdateScrollRange();
}

int SMCListViewEx::ColumnCount() const { return m_pHeader ? m_pHeader->GetItemCount() : 0; }

BOOL SMCListViewEx::ShowColumn(int iCol, BOOL bShow) {
  if (!m_pHeader || iCol < 0 || iCol >= ColumnCount()) return FALSE;
  m_pHeader->SetItemVisible(iCol, bShow != FALSE);
  return m_pHeader->IsItemVisible(iCol);
}

// ---- scrolling, size, scale

int SMCListViewEx::GetScrollLineSize(BOOL bVertical) {
  return m_lvItemLocator ? m_lvItemLocator->GetScrollLineSize() : SPanel::GetScrollLineSize(bVertical);
}

BOOL SMCListViewEx::OnScroll(BOOL bVertical, UINT uCode, int nPos) {
  int old = GetScrollPos(bVertical);
  SPanel::OnScroll(bVertical, uCode, nPos);
  int now = GetScrollPos(bVertical);
  if (now == old) {
    ExtendAfterScroll(false, old, now);
    return FALSE;
  }
  if (bVertical) {
    RebuildVisibleRows();
    ExtendAfterScroll(true, old, now);
  } else {
    PlaceHeader();
  }
  Invalidate();
  return TRUE;
}

BOOL SMCListViewEx::ScrollTo(BOOL bVertical, int nPos) { return OnScroll(bVertical, SB_THUMBPOSITION, nPos); }

void SMCListViewEx::OnScaleChanged(int nScale) {
  if (m_lvItemLocator) m_lvItemLocator->SetScale(nScale);
  for (ItemInfo& info : m_lstItems) info.pItem->SSendMessage(UM_SETSCALE, nScale);
  for (auto& recycled : m_itemRecycle)
    for (SItemPanel* p : recycled) p->SSendMessage(UM_SETSCALE, nScale);
  if (m_pHolder) m_pHolder->SSendMessage(UM_SETSCALE, nScale);
  SPanel::OnScaleChanged(nScale);
}

void SMCListViewEx::OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) {
  if (bCapture) {
    SetCapture();
    m_itemCapture = pItem;
    return;
  }
  if (!pItem) ReleaseCapture();
  m_itemCapture = nullptr;
}

void SMCListViewEx::OnItemRequestRelayout(SItemPanel* pItem) { pItem->UpdateLayout(); }

// ---- painting

void SMCListViewEx::DrawDivider(IRenderTarget* pRT, const RECT& row) {
  RECT strip{row.left, row.bottom, row.right, row.bottom + m_lvItemLocator->GetDividerSize()};
  if (m_pSkinDivider && !IsEmpty(strip)) m_pSkinDivider->DrawByState(pRT, &strip, 0);
}

bool SMCListViewEx::DrawHolder(IRenderTarget* pRT, const RECT& clip, const RECT* pRow) {
  if (!m_pHolder) return false;
  RECT rc = RowRect(HolderPosition());
  if (pRow && !Meets(*pRow, rc)) return false;
  if (Meets(rc, clip)) m_pHolder->Draw(pRT, rc);
  DrawDivider(pRT, rc);
  return true;
}

void SMCListViewEx::OnPaint(IRenderTarget* pRT) {
  if (m_bDataSetInvalidated) {
    RebuildVisibleRows();
    m_bDataSetInvalidated = FALSE;
  }
  SPanel::OnPaint(pRT);
  if (m_iFirstVisible >= 0 && m_lvItemLocator) {
    RECT area;
    GetClientRect(&area);
    RECT inset = m_style.GetPadding(GetScale());
    area = RECT{area.left + inset.left, area.top + inset.top + GetHeaderHeight(), area.right - inset.right,
                area.bottom - inset.bottom};
    pRT->PushClipRect(&area);
    RECT clip;
    pRT->GetClipBox(&clip);
    bool holderDrawn = false;
    for (int c = 0; c < GetVisibleCount(); ++c) {
      RECT row = RowRect(m_iFirstVisible + c + (holderDrawn ? 1 : 0));
      if (m_pHolder && !holderDrawn && DrawHolder(pRT, clip, &row)) {
        holderDrawn = true;
        row = RowRect(m_iFirstVisible + c + 1);
      }
      if (Meets(row, clip)) m_lstItems[c].pItem->Draw(pRT, row);
      DrawDivider(pRT, row);
    }
    if (m_pHolder && !holderDrawn) DrawHolder(pRT, clip, nullptr);
    pRT->PopClip();
  }
  DrawOverlays(pRT);
}

RECT SMCListViewEx::BandRect() const {
  return RECT{std::min(m_ptDragStart.x, m_ptDragNow.x), std::min(m_ptDragStart.y, m_ptDragNow.y),
              std::max(m_ptDragStart.x, m_ptDragNow.x), std::max(m_ptDragStart.y, m_ptDragNow.y)};
}

void SMCListViewEx::InvalidateBand() {
  // The whole list repaints: the host redraws all of it anyway.
  Invalidate();
}

void SMCListViewEx::DrawOverlays(IRenderTarget* pRT) {
  if (m_bAreaSelect) {
    RECT area = GetItemsRect(), band = BandRect();
    bool top = band.top >= area.top, left = band.left >= area.left, right = band.right <= area.right,
         bottom = band.bottom <= area.bottom;
    RECT rc = Clipped(band, area);
    BYTE alpha = GetAValue(m_crDropBk);
    if (m_nDropBkAlpha != 255) alpha = static_cast<BYTE>(alpha * m_nDropBkAlpha / 256);
    COLORREF fill = (m_crDropBk & 0x00FFFFFF) | (static_cast<COLORREF>(alpha) << 24);
    if (IsEmpty(rc)) return;
    pRT->FillSolidRect(&rc, fill);
    auto line = [&](LONG l, LONG t, LONG r, LONG b) {
      RECT edge{l, t, std::max(r, l + 1), std::max(b, t + 1)};
      pRT->FillSolidRect(&edge, m_crDropBk);
    };
    if (top) line(rc.left, rc.top, rc.right, rc.top + 1);
    if (bottom) line(rc.left + 1, rc.bottom - 1, rc.right - 1, rc.bottom);
    if (left) line(rc.left, rc.top, rc.left + 1, rc.bottom);
    if (right) line(rc.right - 1, rc.top + 1, rc.right, rc.bottom - 1);
    return;
  }
  if (!m_bSwapDrag || !m_pHoverItem) return;
  RECT row = m_pHoverItem->GetItemRect();
  RECT drop = m_bDropBefore ? RECT{row.left, row.top, row.right, row.top + m_nDropLineHeight}
                            : RECT{row.left, row.bottom - m_nDropLineHeight, row.right, row.bottom};
  RECT client;
  GetClientRect(&client);
  drop = Clipped(drop, client);
  if (!IsEmpty(drop)) pRT->FillSolidRect(&drop, m_crSwapLine);
}

// ---- selection and keys

void SMCListViewEx::SelectItem(int iItem, BOOL bNotify) {
  if (!m_adapter || iItem >= m_adapter->getCount()) return;
  if (iItem < 0) iItem = -1;
  int old = m_iSelItem;
  m_iSelItem = iItem;
  m_adapter->SetCurrentSel(iItem);
  if (bNotify) {
    EventLVSelChanging evt(this);
    evt.iOldSel = old;
    evt.iNewSel = iItem;
    FireEvent(evt);
    if (evt.bCancel) {
      m_iSelItem = old;
      m_adapter->SetCurrentSel(old);
      return;
    }
  }
  if (iItem == old) return;
  if (SItemPanel* p = VisiblePanel(old)) {
    p->ClearFocus();
    p->ModifyItemState(0, WndState_Check);
    p->Invalidate();
  }
  if (SItemPanel* p = VisiblePanel(iItem)) {
    p->ModifyItemState(WndState_Check, 0);
    p->Invalidate();
  }
  if (!bNotify) return;
  EventLVSelChanged evt(this);
  evt.iOldSel = old;
  evt.iNewSel = iItem;
  FireEvent(evt);
}

bool SMCListViewEx::OnRowClick(EventArgs* e) {
  auto* panel = static_cast<SItemPanel*>(e->sender);
  int index = static_cast<int>(panel->GetItemIndex());
  if (index != m_iSelItem) SelectItem(index, TRUE);
  return true;
}

void SMCListViewEx::MakeItemVisible(int iItem) {
  if (!m_adapter || iItem < 0 || iItem >= m_adapter->getCount()) return;
  int first = m_iFirstVisible, n = GetVisibleCount();
  if (iItem <= first) {
    ScrollTo(TRUE, m_lvItemLocator->Item2Position(iItem));
  } else if (iItem >= first + n - 1) {
    if (iItem == m_adapter->getCount() - 1)
      OnScroll(TRUE, SB_BOTTOM, 0);
    else
      ScrollTo(TRUE, m_lvItemLocator->Item2Position(iItem + 1) - static_cast<int>(Info(TRUE).nPage));
  }
}

bool SMCListViewEx::ScrollItemIntoView(int iItem, bool bVertical, bool bAlignTop) {
  if (iItem < 0 || !m_lvItemLocator) return false;
  RECT items = GetItemsRect();
  int view = bVertical ? items.bottom - items.top : items.right - items.left;
  int pos = m_lvItemLocator->Item2Position(iItem), size = m_lvItemLocator->GetItemHeight(iItem);
  int scroll = GetScrollPos(bVertical);
  if (pos >= scroll && scroll + view >= pos + size) return true;
  int target = bAlignTop ? pos : pos - (view - size - m_lvItemLocator->GetDividerSize());
  ScrollTo(bVertical, target);
  return true;
}

BOOL SMCListViewEx::OnListKeyDown(UINT vk, WPARAM wParam, LPARAM lParam) {
  if (!m_adapter) return FALSE;
  LRESULT r = 0;
  if (m_iSelItem >= 0 && m_bWantTab && ToSelectedPanel(WM_KEYDOWN, wParam, lParam, &r)) return TRUE;
  if (vk == VK_ESCAPE || vk == VK_RETURN) {
    if (SWindow* owner = GetOwner()) {
      owner->SSendMessage(WM_KEYDOWN, wParam, lParam);
      return TRUE;
    }
  }
  int count = m_adapter->getCount(), target = -1;
  if (vk == VK_DOWN && m_iSelItem < count - 1) {
    target = m_iSelItem + 1;
  } else if (vk == VK_UP && m_iSelItem > 0) {
    target = m_iSelItem - 1;
  } else if (vk == VK_PRIOR || vk == VK_NEXT || vk == VK_END || vk == VK_HOME) {
    static const UINT codes[][2] = {
        {VK_PRIOR, SB_PAGEUP}, {VK_NEXT, SB_PAGEDOWN}, {VK_END, SB_BOTTOM}, {VK_HOME, SB_TOP}};
    for (const auto& c : codes)
      if (c[0] == vk) OnScroll(TRUE, c[1], 0);
    if (GetVisibleCount() > 0)
      target = (vk == VK_PRIOR || vk == VK_HOME) ? m_iFirstVisible : m_iFirstVisible + GetVisibleCount() - 1;
  } else {
    return FALSE;
  }
  if (target == -1) return TRUE;
  MakeItemVisible(target);
  SelectItem(target, TRUE);
  return TRUE;
}

BOOL SMCListViewEx::ToSelectedPanel(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  SItemPanel* p = VisiblePanel(m_iSelItem);
  if (!p) return FALSE;
  BOOL handled = FALSE;
  *pResult = p->DoFrameEvent(uMsg, wParam, lParam, &handled);
  return handled;
}

void SMCListViewEx::OnListSetFocus() {
  if (SItemPanel* p = VisiblePanel(m_iSelItem)) p->RestoreFocus();
}

void SMCListViewEx::EndGestures() {
  m_bSwapDrag = false;
  if (m_bAreaSelect) {
    m_bAreaSelect = false;
    InvalidateBand();
    if (m_adapter) m_adapter->SelectionFinished();
  }
  KillTimer(kTimerAutoScroll);
  m_bTimerArmed = false;
}

void SMCListViewEx::OnListKillFocus() {
  EndGestures();
  OnItemSetCapture(nullptr, FALSE);
  if (SItemPanel* p = VisiblePanel(m_iSelItem)) p->StoreFocus();
}

// ---- the mouse

SItemPanel* SMCListViewEx::HitTest(POINT pt, POINT* pLocal) const {
  *pLocal = pt;
  for (const ItemInfo& info : m_lstItems) {
    RECT rc = info.pItem->GetItemRect();
    if (Inside(rc, pt)) {
      *pLocal = POINT{pt.x - rc.left, pt.y - rc.top};
      return info.pItem;
    }
  }
  if (!m_pHolder) return nullptr;
  RECT rc = m_pHolder->GetItemRect();
  if (!Inside(rc, pt)) return nullptr;
  *pLocal = POINT{pt.x - rc.left, pt.y - rc.top};
  return m_pHolder;
}

void SMCListViewEx::UpdateHover(SItemPanel* pHit, WPARAM wParam, POINT local) {
  if (pHit == m_pHoverItem) return;
  if (m_pHoverItem) {
    m_pHoverItem->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
    m_pHoverItem->Invalidate();
  }
  m_pHoverItem = pHit;
  if (!pHit) return;
  pHit->DoFrameEvent(WM_MOUSEHOVER, wParam, ParamOf(local));
  pHit->Invalidate();
}

void SMCListViewEx::OnListMouse(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  POINT pt = PointOfParam(lParam), local;
  SItemPanel* hit = HitTest(pt, &local);
  int index = hit ? static_cast<int>(hit->GetItemIndex()) : -1;
  ULONGLONG now = GetTickCount64();
  if (uMsg == WM_MOUSEMOVE && (wParam & MK_LBUTTON)) {
    if (m_tPress && now > m_tPress + 100 && m_bCanSwapItem) m_bSwapDrag = true;
    if (m_tAreaPress && now > m_tAreaPress + static_cast<ULONGLONG>(m_nDragOverDelay) && hit)
      m_adapter->DragOverItem(hit);
    if (m_bAreaSelect) {
      m_bAutoScrollUp = m_bAutoScrollDown = false;
      InvalidateBand();
      m_ptDragNow = pt;
      RECT items = GetWindowRect();
      items.top += GetHeaderHeight();
      if (hit) {
        m_adapter->ExtendAreaSelection(index);
      } else {
        POINT column{m_ptDragStart.x, pt.y}, unused;
        if (SItemPanel* row = HitTest(column, &unused))
          m_adapter->ExtendAreaSelection(static_cast<int>(row->GetItemIndex()));
        m_bAutoScrollUp = pt.y < items.top;
        m_bAutoScrollDown = pt.y >= items.bottom;
      }
      if (!m_bTimerArmed) m_bTimerArmed = SetTimer(kTimerAutoScroll, kAutoScrollPeriod) != FALSE;
    } else if (m_bSwapDrag) {
      m_bMoved = true;
      if (hit) {
        RECT row = hit->GetItemRect();
        m_bDropBefore = pt.y < row.top + (row.bottom - row.top) / 2;
        hit->Invalidate();
        Invalidate();
        RECT client;
        GetClientRect(&client);
        if (row.bottom >= client.bottom)
          OnScroll(TRUE, SB_LINEDOWN, 0);
        else if (row.top <= client.top + GetHeaderHeight())
          OnScroll(TRUE, SB_LINEUP, 0);
      }
    }
  }
  if (uMsg == WM_LBUTTONDOWN && (wParam == MK_SHIFT || wParam == (MK_SHIFT | MK_LBUTTON))) {
    if (hit) {
      m_tPress = now;
      m_adapter->SelectRangeTo(index);
      m_adapter->SelectionFinished();
    }
    return;
  }
  if (uMsg == WM_LBUTTONDOWN && (wParam == MK_CONTROL || wParam == (MK_CONTROL | MK_LBUTTON))) {
    if (hit) {
      m_tPress = now;
      m_adapter->ToggleItemSelection(index);
      if (m_adapter->IsItemSelected(index))
        hit->ModifyItemState(WndState_Check, 0);
      else
        hit->ModifyItemState(0, WndState_Check);
      hit->Invalidate();
      m_adapter->SelectionFinished();
    }
    return;
  }
  if (uMsg == WM_LBUTTONDOWN && wParam == MK_LBUTTON) {
    if (hit && m_bCanSwapItem && m_adapter->IsItemSelected(index)) {
      m_bSwapDrag = false;
      m_tPress = now;
      m_bMoved = false;
    } else {
      if (hit) SelectItem(-1, TRUE);
      m_ptDragStart = m_ptDragNow = pt;
      m_bAreaSelect = true;
      m_adapter->BeginAreaSelection(hit ? index : -1);
      if (hit) m_tAreaPress = now;
    }
  }
  UpdateHover(hit, wParam, local);
  if (m_pHoverItem && !m_bSwapDrag) {
    m_pHoverItem->DoFrameEvent(uMsg, wParam, ParamOf(local));
  } else if (!m_pHoverItem && (uMsg == WM_LBUTTONDOWN || uMsg == WM_RBUTTONDOWN || uMsg == WM_MBUTTONDOWN)) {
    SelectItem(-1, TRUE);
  }
  if (uMsg == WM_LBUTTONUP) OnLeftUp(wParam, hit, local);
  LRESULT r = 0;
  SPanel::ProcessSwndMessage(uMsg, wParam, lParam, r);
}

void SMCListViewEx::OnLeftUp(WPARAM wParam, SItemPanel* pHit, POINT local) {
  m_tAreaPress = 0;
  if (!(wParam & (MK_SHIFT | MK_CONTROL))) m_tPress = 0;
  if (m_bSwapDrag) {
    if (!m_bMoved && pHit && pHit != m_pHolder) {
      pHit->DoFrameEvent(WM_LBUTTONDOWN, wParam, ParamOf(local));
      pHit->DoFrameEvent(WM_LBUTTONUP, wParam, ParamOf(local));
    }
    if (pHit != m_pHolder || !pHit) {
      int index = pHit ? static_cast<int>(pHit->GetItemIndex()) : -1;
      m_adapter->MoveSelectionTo(pHit ? (m_bDropBefore ? index : index + 1) : -1);
    }
    m_bSwapDrag = false;
  }
  if (m_bAreaSelect) {
    m_bAreaSelect = false;
    m_bTimerArmed = false;
    KillTimer(kTimerAutoScroll);
    InvalidateBand();
    m_adapter->SelectionFinished();
  }
  if (m_pHoverItem) m_pHoverItem->Invalidate();
  OnItemSetCapture(nullptr, FALSE);
}

void SMCListViewEx::OnListWheel(WPARAM wParam, LPARAM lParam) {
  SItemPanel* p = VisiblePanel(m_iSelItem);
  if (p) {
    RECT rc = p->GetItemRect();
    POINT pt = PointOfParam(lParam);
    BOOL handled = FALSE;
    p->DoFrameEvent(WM_MOUSEWHEEL, wParam, ParamOf(POINT{pt.x - rc.left, pt.y - rc.top}), &handled);
    if (handled) return;
  }
  LRESULT r = 0;
  SPanel::ProcessSwndMessage(WM_MOUSEWHEEL, wParam, lParam, r);
}

void SMCListViewEx::OnListMouseLeave() {
  LRESULT r = 0;
  SPanel::ProcessSwndMessage(WM_MOUSELEAVE, 0, 0, r);
  if (m_pHoverItem) m_pHoverItem->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
  m_pHoverItem = nullptr;
}

void SMCListViewEx::OnAutoScrollTimer() {
  if (m_bAutoScrollDown) OnScroll(TRUE, SB_LINEDOWN, 0);
  if (m_bAutoScrollUp) OnScroll(TRUE, SB_LINEUP, 0);
}

void SMCListViewEx::ExtendAfterScroll(bool moved, int oldPos, int newPos) {
  if (!m_bAreaSelect || !m_adapter) return;
  POINT pt{0, 0};
  ::GetCursorPos(&pt);
  if (ISwndContainer* c = GetContainer(); c && c->GetHostHwnd()) ::ScreenToClient(c->GetHostHwnd(), &pt);
  pt.x = m_ptDragStart.x;
  POINT unused;
  SItemPanel* hit = HitTest(pt, &unused);
  bool above = pt.y < GetWindowRect().top + GetHeaderHeight();
  if (hit) {
    m_adapter->ExtendAreaSelection(static_cast<int>(hit->GetItemIndex()));
  } else if (!m_lstItems.empty()) {
    if (above)
      m_adapter->ExtendAreaSelection(m_iFirstVisible);
    else if (moved || (!m_adapter->SelectedItems().empty() && m_adapter->SelectedItems().front() != -1))
      m_adapter->ExtendAreaSelection(m_iFirstVisible + GetVisibleCount() - 1);
  }
  if (moved) m_ptDragStart.y += oldPos - newPos;
}

BOOL SMCListViewEx::OnSetCursor(const POINT& pt) {
  SItemPanel* p = m_itemCapture ? m_itemCapture : m_pHoverItem;
  if (p) {
    RECT rc = p->GetItemRect();
    BOOL handled = FALSE;
    LRESULT r = p->DoFrameEvent(WM_SETCURSOR, 0, MAKELPARAM(pt.x - rc.left, pt.y - rc.top), &handled);
    if (r) return TRUE;
  }
  return SPanel::OnSetCursor(pt);
}

BOOL SMCListViewEx::OnUpdateToolTip(const POINT& pt, SStringW* pText) {
  if (!m_pHoverItem) return SPanel::OnUpdateToolTip(pt, pText);
  RECT rc = m_pHoverItem->GetItemRect();
  POINT local{pt.x - rc.left, pt.y - rc.top};
  SWindow* under = m_pHoverItem->SwndFromPoint(local);
  return under ? under->OnUpdateToolTip(local, pText) : FALSE;
}

// ---- messages

BOOL SMCListViewEx::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  lResult = 0;
  switch (uMsg) {
    case WM_SIZE: {
      SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
      UpdateScrollRange();
      PlaceHeader();
      int width = m_pHeader ? m_pHeader->GetTotalWidth() : 0;
      for (ItemInfo& info : m_lstItems) {
        RECT rc{0, 0, width, RowHeight(static_cast<int>(info.pItem->GetItemIndex()))};
        info.pItem->Move(&rc);
      }
      RebuildVisibleRows();
      return TRUE;
    }
    case WM_DESTROY:
      ReleasePanels();
      return SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    case WM_MOUSEWHEEL:
      OnListWheel(wParam, lParam);
      return TRUE;
    case WM_MOUSELEAVE:
      OnListMouseLeave();
      return TRUE;
    case WM_KEYDOWN:
      return OnListKeyDown(static_cast<UINT>(wParam), wParam, lParam);
    case WM_SETFOCUS:
      SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
      OnListSetFocus();
      return TRUE;
    case WM_TIMER:
      if (wParam != kTimerAutoScroll) return FALSE;
      OnAutoScrollTimer();
      return TRUE;
    case WM_KILLFOCUS:
      SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
      OnListKillFocus();
      return TRUE;
  }
  if (uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST) {
    if (!m_adapter) return SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    OnListMouse(uMsg, wParam, lParam);
    return TRUE;
  }
  bool keys = (uMsg >= WM_KEYFIRST && uMsg <= WM_KEYLAST) ||
              (uMsg >= WM_IME_STARTCOMPOSITION && uMsg <= WM_IME_KEYLAST) || uMsg == WM_IME_CHAR ||
              uMsg == WM_IME_REQUEST;
  if (keys) return ToSelectedPanel(uMsg, wParam, lParam, &lResult);
  return SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
