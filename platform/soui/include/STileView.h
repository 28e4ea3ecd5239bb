// The tile view ("tileview"): an adapter's items as cells of the template's "itemWidth" x
// "itemHeight", as many to a row as the width holds with "marginSize" around and between them,
// in rows that scroll vertically. Only visible cells have panels; a cell that scrolls out hands
// its panel to the next one that comes in.
#pragma once
#include <list>
#include <vector>

#include "SAdapter.h"
#include "SItemPanel.h"
#include "SPanel.h"

namespace SOUI {

class STileView;

// Hands the adapter's notices to its tile view.
class STileViewDataSetObserver : public TObjRefImpl<ILvDataSetObserver> {
 public:
  explicit STileViewDataSetObserver(STileView* view) : m_pOwner(view) {}
  void onChanged() override;
  void onInvalidated() override;
  void OnItemChanged(int iItem) override;

 protected:
  STileView* m_pOwner;
};

class STileView : public SPanel, public IItemContainer {
  friend class STileViewDataSetObserver;

 public:
  SOUI_CLASS_NAME(STileView, SPanel, L"tileview")
 public:
  STileView();
  ~STileView() override;

  // The view keeps a reference; null takes the adapter away. False before the template is read.
  BOOL SetAdapter(ILvAdapter* adapter);
  ILvAdapter* GetAdapter() const { return m_adapter; }
  int GetCountInRow() const { return m_nCountInRow; }
  // The cell in content coordinates (not scrolled, inside the padding).
  RECT GetItemRect(int iItem) const;
  // The panel of a visible cell; null for any other.
  SItemPanel* GetItemPanel(int iItem) const;
  int GetVisibleCount() const { return static_cast<int>(m_visible.size()); }
  // Panels made so far (shown and kept for reuse).
  int PanelsMade() const { return m_nPanelsMade; }
  // Scrolls the least that shows the cell's row whole.
  void EnsureVisible(int iItem);

  SOUI_ATTRS_BEGIN()
  ATTR_LAYOUTSIZE(L"marginSize", m_nMarginSize, FALSE)
  ATTR_BOOL(L"wantTab", m_bWantTab, FALSE)
  SOUI_ATTRS_END()
  // "wantTab": every key is the view's, Tab too (the host moves no focus on it).
  UINT OnGetDlgCode() override { return m_bWantTab ? SC_WANTALLKEYS : SPanel::OnGetDlgCode(); }

  void OnPaint(IRenderTarget* pRT) override;
  BOOL OnSetCursor(const POINT& pt) override;
  BOOL OnUpdateToolTip(const POINT& pt, SStringW* pText) override;
  void OnScaleChanged(int nScale) override;

  // ---- IItemContainer
  void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) override;
  BOOL OnItemGetRect(const SItemPanel* pItem, RECT& rcItem) const override;
  // A cell's repaint reaches the view at once: a few cards, each drawn when it changes.
  BOOL IsItemRedrawDelay() const override { return FALSE; }
  void OnItemRequestRelayout(SItemPanel* pItem) override { pItem->UpdateLayout(); }

 protected:
  struct Cell {
    int index;
    int type;
    SItemPanel* panel;
  };

  BOOL OnCreateChildren(pugi::xml_node xmlNode) override;
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos) override;

  void OnDataSetChanged();
  void OnDataSetInvalidated();
  int ItemWidth() const { return m_nItemWidth.toPixelSize(GetScale()); }
  int ItemHeight() const { return m_nItemHeight.toPixelSize(GetScale()); }
  int Margin() const { return m_nMarginSize.toPixelSize(GetScale()); }
  int Count() const;
  int RowCount() const;
  int TotalHeight() const;
  // The client rectangle inside the padding, with the bar as it is shown now.
  RECT ItemsArea() const;
  // Cells per row, the bar shown when the rows need it, and the range.
  void UpdateScrollRange();
  // Panels for the cells in view; with refill every one is filled again.
  void RebuildVisibleItems(bool refill);
  SItemPanel* TakePanel(int type);
  void Recycle(const Cell& cell);
  void ReleasePanels();
  // The visible cell under the point (view coordinates) and the point in its own coordinates.
  SItemPanel* HitTest(POINT pt, POINT* pLocal) const;
  void UpdateHover(SItemPanel* pHit, WPARAM wParam, POINT local);
  void OnViewMouse(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  CAutoRefPtr<ILvAdapter> m_adapter;
  CAutoRefPtr<STileViewDataSetObserver> m_observer;
  pugi::xml_document m_xmlTemplate;
  SLayoutSize m_nItemWidth, m_nItemHeight, m_nMarginSize;
  BOOL m_bWantTab = FALSE;
  int m_nCountInRow = 1;
  std::vector<Cell> m_visible;  // in index order
  std::vector<std::list<SItemPanel*>> m_recycle;
  SItemPanel* m_pHover = nullptr;
  SItemPanel* m_pCapture = nullptr;
  bool m_bDataSetInvalidated = false;
  int m_nPanelsMade = 0;
};

}  // namespace SOUI
