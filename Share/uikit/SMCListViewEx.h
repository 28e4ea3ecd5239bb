// The product's multi-column list view ("mclistviewex"): virtual rows under a header, a panel
// only for each visible row (reused by view type), a current selection with cancellable events,
// and mouse gestures (clicks, Shift and Ctrl clicks, a rubber band with auto-scroll, dragging the
// selected rows) that it reports to the adapter, which keeps the multi-selection.
#pragma once
#include <list>
#include <vector>

#include "SAdapter.h"
#include "SHeaderCtrl.h"
#include "SItemPanel.h"
#include "souistd.h"

namespace SOUI {

enum {
  EVT_LV_SELCHANGING = 15100,
  EVT_LV_SELCHANGED = 15101,
};

// Before the current selection moves; bCancel refuses the move.
class EventLVSelChanging : public TplEventArgs<EventLVSelChanging> {
 public:
  enum { EventID = EVT_LV_SELCHANGING };
  static LPCWSTR GetEventName() { return L"on_listview_select_changing"; }
  using TplEventArgs::TplEventArgs;
  int iOldSel = -1, iNewSel = -1;
  BOOL bCancel = FALSE;
};

class EventLVSelChanged : public TplEventArgs<EventLVSelChanged> {
 public:
  enum { EventID = EVT_LV_SELCHANGED };
  static LPCWSTR GetEventName() { return L"on_listview_select_changed"; }
  using TplEventArgs::TplEventArgs;
  int iOldSel = -1, iNewSel = -1;
};

// The list view's data: the adapter's operations, then columns, sorting, selection and dragging.
// Operations the list view never calls are kept for their owners.
struct IMCListAdapterEx : ILvAdapter {
  // The name of the row's cell window that forms the column of this order index.
  virtual SStringW ColumnNameOf(int iCol) = 0;
  virtual bool IsColumnVisible(int iCol) = 0;
  // The clicked column's order index (-1: none), the sort flags by order index (may be
  // changed), their count; true when the data was sorted.
  virtual bool SortByColumn(int iCol, SHDSORTFLAG* stFlags, int nCols) = 0;
  virtual void ToggleItemSelection(int iItem) = 0;
  virtual void SelectRangeTo(int iItem) = 0;
  virtual void SelectAll() = 0;
  virtual void SetCurrentSel(int iItem) = 0;
  virtual bool IsItemSelected(int iItem) = 0;
  virtual void BeginAreaSelection(int iItem) = 0;
  virtual void ExtendAreaSelection(int iItem) = 0;
  virtual void SelectionFinished() = 0;
  virtual void MoveSelectionTo(int iItem) = 0;
  virtual void ClearSelection() = 0;
  virtual std::vector<int> SelectedItems() = 0;
  virtual int SelectedCount() = 0;
  virtual void DragOverItem(SItemPanel* pItem) = 0;
};

class SMCListViewEx;

// Hands the adapter's notices to its list view.
class SMCListViewDataSetObserverEx : public TObjRefImpl<ILvDataSetObserver> {
 public:
  explicit SMCListViewDataSetObserverEx(SMCListViewEx* pView) : m_pOwner(pView) {}
  void onChanged() override;
  void onInvalidated() override;
  // The whole set is refreshed.
  void OnItemChanged(int iItem) override;

 protected:
  SMCListViewEx* m_pOwner;
};

class SMCListViewEx : public SPanel, public IItemContainer {
  friend class SMCListViewDataSetObserverEx;

 public:
  SOUI_CLASS_NAME(SMCListViewEx, SPanel, L"mclistviewex")
 public:
  // The auto-scroll timer of the rubber band.
  enum { kTimerAutoScroll = 110, kAutoScrollPeriod = 10 };

  SMCListViewEx();
  ~SMCListViewEx() override;

  // False without a row locator (the "template" element makes one).
  BOOL AttachAdapter(IMCListAdapterEx* adapter);
  IMCListAdapterEx* GetAdapter() const { return m_adapter; }
  void AttachRowLocator(IListViewItemLocator* pLocator);
  IListViewItemLocator* GetRowLocator() const { return m_lvItemLocator; }
  SHeaderCtrl* GetHeaderCtrl() const { return m_pHeader; }

  // The current selection; notify fires 15100 (cancellable) and 15101.
  void SelectItem(int iItem, BOOL bNotify = FALSE);
  int GetSel() const { return m_iSelItem; }
  // Scrolls the least that shows the row.
  void MakeItemVisible(int iItem);
  // Shows the row whole, aligned at the start or the end of the view.
  bool ScrollItemIntoView(int iItem, bool bVertical, bool bAlignTop);
  // Scrolls to a position (the vertical one rebuilds the rows).
  BOOL ScrollTo(BOOL bVertical, int nPos);
  SItemPanel* ItemPanelAt(int iItem) const;
  int AddColumn(int iCol, LPCWSTR pszText, int nWidth, LPARAM lParam);
  void RemoveColumn(int iCol);
  int ColumnCount() const;
  BOOL ShowColumn(int iCol, BOOL bShow);
  // The client rectangle below the header.
  RECT GetItemsRect() const;
  SItemPanel* HolderPanel() const { return m_pHolder; }
  void SetDragOverDelay(int ms) { m_nDragOverDelay = ms; }
  void RefreshItem(int iItem);
  void RebuildVisibleRows();
  void PlaceHeader();
  void UpdateScrollRange();
  int GetFirstVisibleRow() const { return m_iFirstVisible; }
  int GetVisibleCount() const { return static_cast<int>(m_lstItems.size()); }
  int GetHeaderHeight() const { return m_nHeaderHeight.toPixelSize(GetScale()); }
  // Panels made so far (visible, recycled and the holder).
  int PanelsMade() const { return m_nPanelsMade; }

  SOUI_ATTRS_BEGIN()
  ATTR_LAYOUTSIZE(L"headerHeight", m_nHeaderHeight, FALSE)
  ATTR_INT(L"hotTrack", m_bHotTrack, FALSE)
  ATTR_CUSTOM(L"dividerSkin", OnAttrDividerSkin)
  ATTR_LAYOUTSIZE(L"dividerSize", m_nDividerSize, FALSE)
  ATTR_INT(L"wantTab", m_bWantTab, FALSE)
  ATTR_INT(L"canSwapItem", m_bCanSwapItem, FALSE)
  ATTR_COLOR(L"colorSwapLine", m_crSwapLine, FALSE)
  ATTR_COLOR(L"colorDropBk", m_crDropBk, FALSE)
  ATTR_INT(L"dropBkAlpha", m_nDropBkAlpha, FALSE)
  ATTR_BOOL(L"hscrollshow", m_bHScrollShow, FALSE)
  ATTR_BOOL(L"vscrollshow", m_bVScrollShow, FALSE)
  ATTR_INT(L"droplineheight", m_nDropLineHeight, TRUE)
  SOUI_ATTRS_END()

  void OnPaint(IRenderTarget* pRT) override;
  BOOL OnSetCursor(const POINT& pt) override;
  BOOL OnUpdateToolTip(const POINT& pt, SStringW* pText) override;
  UINT OnGetDlgCode() override { return m_bWantTab ? SC_WANTALLKEYS : (SC_WANTSYSKEY | SC_WANTARROWS); }
  void OnScaleChanged(int nScale) override;

  // ---- IItemContainer
  void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) override;
  BOOL OnItemGetRect(const SItemPanel* pItem, RECT& rcItem) const override;
  BOOL IsItemRedrawDelay() const override { return TRUE; }
  void OnItemRequestRelayout(SItemPanel* pItem) override;

 protected:
  struct ItemInfo {
    SItemPanel* pItem;
    int nType;
  };

  BOOL OnCreateChildren(pugi::xml_node xmlNode) override;
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos) override;
  int GetScrollLineSize(BOOL bVertical) override;
  HRESULT OnAttrDividerSkin(const SStringW& value, BOOL bLoading);

  void OnDataSetChanged();
  void OnDataSetInvalidated();
  SItemPanel* NewPanel();
  void ShowPanel(SItemPanel* pItem, BOOL bShow);
  void ReleasePanels();
  void CreateHolder();
  void LayoutHolder();
  int HolderPosition() const;
  RECT RowRect(int position) const;
  bool DrawHolder(IRenderTarget* pRT, const RECT& clip, const RECT* pRow);
  void DrawDivider(IRenderTarget* pRT, const RECT& row);
  void DrawOverlays(IRenderTarget* pRT);
  void LayoutColumns(SItemPanel* pItem, int height);
  bool OnColumnRelayout(EventArgs* e);
  bool OnHeaderClick(EventArgs* e);
  bool OnRowClick(EventArgs* e);
  SItemPanel* VisiblePanel(int iItem) const;
  int RowHeight(int iItem) const;

  // Keys, focus and the mouse.
  BOOL OnListKeyDown(UINT vk, WPARAM wParam, LPARAM lParam);
  BOOL ToSelectedPanel(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  void OnListSetFocus();
  void OnListKillFocus();
  void EndGestures();
  // The row under the point (visible rows, then the holder) and the point in its coordinates.
  SItemPanel* HitTest(POINT pt, POINT* pLocal) const;
  void OnListMouse(UINT uMsg, WPARAM wParam, LPARAM lParam);
  void OnLeftUp(WPARAM wParam, SItemPanel* pHit, POINT local);
  void UpdateHover(SItemPanel* pHit, WPARAM wParam, POINT local);
  void OnListWheel(WPARAM wParam, LPARAM lParam);
  void OnListMouseLeave();
  void OnAutoScrollTimer();
  void ExtendAfterScroll(bool moved, int oldPos, int newPos);
  RECT BandRect() const;
  void InvalidateBand();

  CAutoRefPtr<IMCListAdapterEx> m_adapter;
  CAutoRefPtr<SMCListViewDataSetObserverEx> m_observer;
  CAutoRefPtr<IListViewItemLocator> m_lvItemLocator;
  int m_iFirstVisible = -1;
  std::vector<ItemInfo> m_lstItems;
  SItemPanel* m_itemCapture = nullptr;
  POINT m_ptDragStart{0, 0}, m_ptDragNow{0, 0};
  bool m_bAreaSelect = false, m_bSwapDrag = false, m_bMoved = false, m_bDropBefore = false;
  int m_iSelItem = -1;
  SItemPanel* m_pHoverItem = nullptr;
  COLORREF m_crSwapLine = RGBA(0, 0, 0, 0xFF);
  COLORREF m_crDropBk = RGBA(0, 0, 0xFF, 0);
  bool m_bAutoScrollUp = false, m_bAutoScrollDown = false;
  std::vector<std::list<SItemPanel*>> m_itemRecycle;
  pugi::xml_document m_xmlTemplate;
  CAutoRefPtr<SSkinObjBase> m_pSkinDivider;
  SLayoutSize m_nDividerSize;
  int m_bWantTab = 0;
  int m_bDataSetInvalidated = 1;
  int m_bCanSwapItem = 1;
  int m_nDropBkAlpha = 88;
  BOOL m_bHScrollShow = TRUE, m_bVScrollShow = TRUE;
  ULONGLONG m_tPress = 0, m_tAreaPress = 0;
  int m_nDragOverDelay = 100;
  SHeaderCtrl* m_pHeader = nullptr;
  SLayoutSize m_nHeaderHeight;
  int m_bHotTrack = 0;
  bool m_bTimerArmed = false;
  int m_nDropLineHeight = 1;
  pugi::xml_document m_xmlHolder;
  SItemPanel* m_pHolder = nullptr;
  int m_nPanelsMade = 0;
};

}  // namespace SOUI
