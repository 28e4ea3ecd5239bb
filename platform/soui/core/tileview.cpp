// The tile view: cells in rows, a panel for each visible cell, the mouse passed on to the cell
// under it.
#include "STileView.h"

#include <windows.h>

#include <algorithm>

#include "qx/soui.h"

namespace SOUI {

namespace {

using internal::Inside;
using internal::PointOf;

LPARAM TileParam(POINT pt) { return MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)); }

bool TileMeets(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

}  // namespace

// ---- the observer

void STileViewDataSetObserver::onChanged() { m_pOwner->OnDataSetChanged(); }
void STileViewDataSetObserver::onInvalidated() { m_pOwner->OnDataSetInvalidated(); }
void STileViewDataSetObserver::OnItemChanged(int) { m_pOwner->OnDataSetChanged(); }

// ---- adapter and template

STileView::STileView() { m_observer.Attach(new STileViewDataSetObserver(this)); }

STileView::~STileView() {
  if (m_adapter) m_adapter->unregisterDataSetObserver(m_observer);
  ReleasePanels();
}

BOOL STileView::OnCreateChildren(pugi::xml_node xmlNode) {
  if (!SPanel::OnCreateChildren(xmlNode)) return FALSE;
  pugi::xml_node tpl = xmlNode.child("template");
  if (!tpl) return TRUE;
  m_xmlTemplate.reset();
  m_xmlTemplate.append_copy(tpl);
  m_nItemWidth = SLayoutSize::Parse(XmlW(tpl.attribute("itemWidth").value()));
  m_nItemHeight = SLayoutSize::Parse(XmlW(tpl.attribute("itemHeight").value()));
  return TRUE;
}

BOOL STileView::SetAdapter(ILvAdapter* adapter) {
  if (!m_xmlTemplate.first_child()) return FALSE;
  if (m_adapter) m_adapter->unregisterDataSetObserver(m_observer);
  ReleasePanels();
  m_adapter = adapter;
  if (!adapter) {
    UpdateScrollRange();
    return TRUE;
  }
  adapter->InitByTemplate(m_xmlTemplate.first_child());
  adapter->registerDataSetObserver(m_observer);
  m_recycle.assign(static_cast<size_t>(std::max(adapter->getViewTypeCount(), 1)), {});
  OnDataSetChanged();
  return TRUE;
}

void STileView::OnDataSetChanged() {
  UpdateScrollRange();
  RebuildVisibleItems(true);
  Invalidate();
}

void STileView::OnDataSetInvalidated() {
  m_bDataSetInvalidated = true;
  Invalidate();
}

// ---- geometry

int STileView::Count() const { return m_adapter ? std::max(m_adapter->getCount(), 0) : 0; }

int STileView::RowCount() const { return Count() == 0 ? 0 : (Count() - 1) / m_nCountInRow + 1; }

int STileView::TotalHeight() const {
  const int rows = RowCount();
  return rows == 0 ? 0 : Margin() + rows * (ItemHeight() + Margin());
}

RECT STileView::GetItemRect(int iItem) const {
  const int row = iItem / m_nCountInRow, col = iItem % m_nCountInRow;
  const int left = Margin() + col * (ItemWidth() + Margin()), top = Margin() + row * (ItemHeight() + Margin());
  return RECT{left, top, left + ItemWidth(), top + ItemHeight()};
}

RECT STileView::ItemsArea() const {
  RECT rc;
  GetClientRect(&rc);
  const RECT pad = m_style.GetPadding(GetScale());
  return RECT{rc.left + pad.left, rc.top + pad.top, std::max(rc.left + pad.left, rc.right - pad.right),
              std::max(rc.top + pad.top, rc.bottom - pad.bottom)};
}

void STileView::UpdateScrollRange() {
  RECT full;
  SWindow::GetClientRect(&full);
  const RECT pad = m_style.GetPadding(GetScale());
  const int width = full.right - full.left - pad.left - pad.right;
  const int height = std::max(0, static_cast<int>(full.bottom - full.top - pad.top - pad.bottom));
  auto fit = [this](int w) {
    const int step = ItemWidth() + Margin();
    m_nCountInRow = step > 0 ? std::max(1, (w - Margin()) / step) : 1;
  };
  fit(width);
  // A shown bar narrows the rows; fewer cells to a row only make more rows, so it stays needed.
  const bool bar = TotalHeight() > height;
  if (bar) fit(width - GetSbWidth());
  ShowScrollBar(SB_HORZ, FALSE);
  ShowScrollBar(SB_VERT, bar);
  SCROLLINFO si{
      sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, std::max(TotalHeight() - 1, 0), static_cast<UINT>(height), 0, 0};
  SetScrollInfo(si, TRUE);
}

void STileView::EnsureVisible(int iItem) {
  if (iItem < 0 || iItem >= Count()) return;
  const RECT cell = GetItemRect(iItem);
  const RECT area = ItemsArea();
  const int scroll = GetScrollPos(TRUE), page = area.bottom - area.top;
  if (cell.top - Margin() < scroll)
    OnScroll(TRUE, SB_THUMBPOSITION, cell.top - Margin());
  else if (cell.bottom + Margin() > scroll + page)
    OnScroll(TRUE, SB_THUMBPOSITION, cell.bottom + Margin() - page);
}

// ---- panels

SItemPanel* STileView::TakePanel(int type) {
  auto& kept = m_recycle[static_cast<size_t>(std::clamp(type, 0, static_cast<int>(m_recycle.size()) - 1))];
  if (!kept.empty()) {
    SItemPanel* panel = kept.front();
    kept.pop_front();
    return panel;
  }
  ++m_nPanelsMade;
  return SItemPanel::Create(this, pugi::xml_node(), this);
}

void STileView::Recycle(const Cell& cell) {
  SItemPanel* panel = cell.panel;
  if (panel == m_pHover) {
    panel->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
    m_pHover = nullptr;
  }
  if (panel == m_pCapture) OnItemSetCapture(panel, FALSE);
  // A cell's own state handlers do not run for the view's doing.
  panel->GetEventSet()->setMutedState(true);
  panel->SetVisible(FALSE);
  panel->GetEventSet()->setMutedState(false);
  m_recycle[static_cast<size_t>(std::clamp(cell.type, 0, static_cast<int>(m_recycle.size()) - 1))].push_back(panel);
}

void STileView::ReleasePanels() {
  for (Cell& cell : m_visible) cell.panel->Destroy();
  m_visible.clear();
  for (auto& kept : m_recycle)
    for (SItemPanel* panel : kept) panel->Destroy();
  for (auto& kept : m_recycle) kept.clear();
  m_pHover = m_pCapture = nullptr;
}

SItemPanel* STileView::GetItemPanel(int iItem) const {
  for (const Cell& cell : m_visible)
    if (cell.index == iItem) return cell.panel;
  return nullptr;
}

void STileView::RebuildVisibleItems(bool refill) {
  if (!m_adapter) return;
  const RECT area = ItemsArea();
  const int scroll = GetScrollPos(TRUE), page = area.bottom - area.top;
  const int h = ItemHeight(), step = h + Margin(), count = Count();
  int first = 0, end = 0;
  if (count > 0 && h > 0 && page > 0) {
    // Row r covers [margin + r * step, margin + r * step + h): the rows that meet the page.
    const int below = scroll - Margin() - h;
    const int firstRow = below < 0 ? 0 : below / step + 1;
    const int lastRow = (scroll + page - Margin() + step - 1) / step - 1;
    first = std::min(firstRow * m_nCountInRow, count);
    end = std::clamp((lastRow + 1) * m_nCountInRow, first, count);
  }
  std::vector<Cell> old;
  old.swap(m_visible);
  std::vector<bool> taken(old.size(), false);
  // Cells that left the page go first: a jump reuses their panels.
  for (size_t k = 0; k < old.size(); ++k)
    if (old[k].index < first || old[k].index >= end) Recycle(old[k]), taken[k] = true;
  const RECT size{0, 0, ItemWidth(), h};
  for (int i = first; i < end; ++i) {
    const int type = m_adapter->getItemViewType(i, 0);
    Cell cell{i, type, nullptr};
    for (size_t k = 0; k < old.size() && !cell.panel; ++k)
      if (!taken[k] && old[k].index == i && old[k].type == type) cell.panel = old[k].panel, taken[k] = true;
    const bool fresh = !cell.panel;
    if (fresh) cell.panel = TakePanel(type);
    cell.panel->SetItemIndex(i);
    const RECT now = cell.panel->GetWindowRect();
    if (now.right - now.left != size.right || now.bottom - now.top != size.bottom) cell.panel->Move(&size);
    if (fresh || refill) {
      cell.panel->GetEventSet()->setMutedState(true);
      cell.panel->SetVisible(TRUE);
      cell.panel->GetEventSet()->setMutedState(false);
      m_adapter->getView(i, cell.panel, m_xmlTemplate.first_child());
    }
    cell.panel->UpdateLayout();
    m_visible.push_back(cell);
  }
  for (size_t k = 0; k < old.size(); ++k)
    if (!taken[k]) Recycle(old[k]);
}

BOOL STileView::OnItemGetRect(const SItemPanel* pItem, RECT& rcItem) const {
  const RECT area = ItemsArea();
  const RECT cell = GetItemRect(static_cast<int>(pItem->GetItemIndex()));
  const int dy = area.top - GetScrollPos(TRUE);
  rcItem = RECT{cell.left + area.left, cell.top + dy, cell.right + area.left, cell.bottom + dy};
  return TRUE;
}

void STileView::OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) {
  if (bCapture) {
    SetCapture();
    m_pCapture = pItem;
    return;
  }
  if (m_pCapture) ReleaseCapture();
  m_pCapture = nullptr;
}

// ---- painting and scrolling

void STileView::OnPaint(IRenderTarget* pRT) {
  if (m_bDataSetInvalidated) {
    m_bDataSetInvalidated = false;
    UpdateScrollRange();
    RebuildVisibleItems(true);
  }
  SPanel::OnPaint(pRT);
  RECT area = ItemsArea();
  pRT->PushClipRect(&area);
  RECT clip;
  pRT->GetClipBox(&clip);
  for (const Cell& cell : m_visible) {
    RECT rc = cell.panel->GetItemRect();
    if (TileMeets(rc, clip)) cell.panel->Draw(pRT, rc);
  }
  pRT->PopClip();
}

BOOL STileView::OnScroll(BOOL bVertical, UINT uCode, int nPos) {
  if (!SPanel::OnScroll(bVertical, uCode, nPos)) return FALSE;
  RebuildVisibleItems(false);
  return TRUE;
}

void STileView::OnScaleChanged(int nScale) {
  for (Cell& cell : m_visible) cell.panel->SSendMessage(UM_SETSCALE, nScale);
  for (auto& kept : m_recycle)
    for (SItemPanel* panel : kept) panel->SSendMessage(UM_SETSCALE, nScale);
  // Cells change size: the next paint lays them out again.
  m_bDataSetInvalidated = true;
  SPanel::OnScaleChanged(nScale);
}

// ---- the mouse

SItemPanel* STileView::HitTest(POINT pt, POINT* pLocal) const {
  *pLocal = pt;
  if (!Inside(ItemsArea(), pt)) return nullptr;
  for (const Cell& cell : m_visible) {
    RECT rc = cell.panel->GetItemRect();
    if (!Inside(rc, pt)) continue;
    *pLocal = POINT{pt.x - rc.left, pt.y - rc.top};
    return cell.panel;
  }
  return nullptr;
}

void STileView::UpdateHover(SItemPanel* pHit, WPARAM wParam, POINT local) {
  if (pHit == m_pHover) return;
  if (m_pHover) m_pHover->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
  m_pHover = pHit;
  if (pHit) pHit->DoFrameEvent(WM_MOUSEHOVER, wParam, TileParam(local));
  Invalidate();
}

void STileView::OnViewMouse(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  const POINT pt = PointOf(lParam);
  // The bar's own gestures: a press on it and its thumb's drag.
  if (uMsg == WM_MOUSEWHEEL || m_nDragBar >= 0 || (!m_pCapture && BarAt(pt) >= 0)) {
    if (uMsg != WM_MOUSEWHEEL) UpdateHover(nullptr, wParam, pt);
    SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    return;
  }
  POINT local = pt;
  SItemPanel* target = m_pCapture;
  if (target) {
    const RECT rc = target->GetItemRect();
    local = POINT{pt.x - rc.left, pt.y - rc.top};
  } else {
    target = HitTest(pt, &local);
    UpdateHover(target, wParam, local);
  }
  if (target)
    lResult = target->DoFrameEvent(uMsg, wParam, TileParam(local));
  else
    SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

BOOL STileView::OnSetCursor(const POINT& pt) {
  if (SItemPanel* panel = m_pCapture ? m_pCapture : m_pHover) {
    const RECT rc = panel->GetItemRect();
    if (panel->DoFrameEvent(WM_SETCURSOR, 0, MAKELPARAM(pt.x - rc.left, pt.y - rc.top))) return TRUE;
  }
  return SPanel::OnSetCursor(pt);
}

BOOL STileView::OnUpdateToolTip(const POINT& pt, SStringW* pText) {
  if (!m_pHover) return SPanel::OnUpdateToolTip(pt, pText);
  const RECT rc = m_pHover->GetItemRect();
  const POINT local{pt.x - rc.left, pt.y - rc.top};
  SWindow* under = m_pHover->SwndFromPoint(local);
  return under ? under->OnUpdateToolTip(local, pText) : FALSE;
}

BOOL STileView::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  lResult = 0;
  switch (uMsg) {
    case WM_SIZE:
      SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
      UpdateScrollRange();
      RebuildVisibleItems(false);
      return TRUE;
    case WM_DESTROY:
      ReleasePanels();
      return SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    case WM_MOUSELEAVE:
      SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
      UpdateHover(nullptr, 0, POINT{0, 0});
      return TRUE;
  }
  if (uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST) {
    OnViewMouse(uMsg, wParam, lParam, lResult);
    return TRUE;
  }
  return SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
