// The header control: a row of column heads with sizing borders, reordering by dragging, sort
// symbols and its events.
#pragma once
#include <vector>

#include "SWnd.h"

namespace SOUI {

enum {
  EVT_HEADER_CLICK = 18000,
  EVT_HEADER_ITEMCHANGING = 18001,
  EVT_HEADER_ITEMCHANGED = 18002,
  EVT_HEADER_ITEMSWAP = 18003,
  EVT_HEADER_RELAYOUT = 18004,
};

// A click on a head (its position).
class EventHeaderClick : public TplEventArgs<EventHeaderClick> {
 public:
  enum { EventID = EVT_HEADER_CLICK };
  static LPCWSTR GetEventName() { return L"on_header_click"; }
  using TplEventArgs::TplEventArgs;
  int iItem = -1;
};

// A border being dragged: the head's position and its new width in pixels.
class EventHeaderItemChanging : public TplEventArgs<EventHeaderItemChanging> {
 public:
  enum { EventID = EVT_HEADER_ITEMCHANGING };
  static LPCWSTR GetEventName() { return L"on_header_item_changing"; }
  using TplEventArgs::TplEventArgs;
  int iItem = -1;
  int nWidth = 0;
};

// The border was released.
class EventHeaderItemChanged : public TplEventArgs<EventHeaderItemChanged> {
 public:
  enum { EventID = EVT_HEADER_ITEMCHANGED };
  static LPCWSTR GetEventName() { return L"on_header_item_changed"; }
  using TplEventArgs::TplEventArgs;
  int iItem = -1;
  int nWidth = 0;
};

// A head was dragged from one position to another.
class EventHeaderItemSwap : public TplEventArgs<EventHeaderItemSwap> {
 public:
  enum { EventID = EVT_HEADER_ITEMSWAP };
  static LPCWSTR GetEventName() { return L"on_header_item_swap"; }
  using TplEventArgs::TplEventArgs;
  int iOldIndex = -1;
  int iNewIndex = -1;
};

// The header was laid out at a new size.
class EventHeaderRelayout : public TplEventArgs<EventHeaderRelayout> {
 public:
  enum { EventID = EVT_HEADER_RELAYOUT };
  static LPCWSTR GetEventName() { return L"on_header_relayout"; }
  using TplEventArgs::TplEventArgs;
};

enum SHDSORTFLAG { ST_NULL = 0, ST_UP = 1, ST_DOWN = 2 };

// What an item's mask says is set.
enum {
  SHDI_WIDTH = 0x0001,
  SHDI_TEXT = 0x0002,
  SHDI_SORTFLAG = 0x0004,
  SHDI_LPARAM = 0x0008,
  SHDI_ORDER = 0x0010,
  SHDI_VISIBLE = 0x0020,
  SHDI_ALL = 0xFFFFFFFF,
};

// One head. The order index names the column the head stands for; the position in the header
// is where it is shown. A hidden head takes no width.
struct SHDITEM {
  UINT mask = SHDI_ALL;
  SLayoutSize cx;
  SStringW strText;
  SHDSORTFLAG stFlag = ST_NULL;
  LPARAM lParam = 0;
  DWORD state = WndState_Normal;
  int iOrder = 0;
  bool bVisible = true;
  int padding[4] = {0, 0, 0, 0};  // left, top, right, bottom, in the default unit
};

// "header": "itemSkin" (a head's background by state), "sortSkin" (frame 0 up, 1 down),
// "fixWidth" (borders cannot be dragged), "itemSwapEnable" (heads can be dragged to another
// position), "sortHeader" (a click reports 18000). Items come from <items><item width= …>text
// </item></items>.
class SHeaderCtrl : public SWindow {
 public:
  SOUI_CLASS_NAME(SHeaderCtrl, SWindow, L"header")
 public:
  SHeaderCtrl();

  // At the position (past the end or negative: appended); the order index of an appended head
  // is its position. Returns the position, -1 when refused.
  int InsertItem(int iItem, LPCWSTR pszText, SLayoutSize width, SHDSORTFLAG stFlag, LPARAM lParam,
                 bool bVisible = true);
  int InsertItem(int iItem, const SHDITEM& item);
  BOOL DeleteItem(int iItem);
  void DeleteAllItems();
  int GetItemCount() const { return static_cast<int>(m_arrItems.size()); }
  // The head at the position; FALSE out of range.
  BOOL GetItem(int iItem, SHDITEM* pItem) const;
  const SHDITEM* ItemAt(int iItem) const;
  BOOL SetItemSort(int iItem, SHDSORTFLAG stFlag);
  BOOL SetItemVisible(int iItem, bool bVisible);
  BOOL IsItemVisible(int iItem) const;
  // Pixels at the window's scale; 0 for a hidden head.
  int GetItemWidth(int iItem) const;
  // A width in pixels (kept as a px size).
  BOOL SetItemWidth(int iItem, int cx);
  // The visible heads' widths together.
  int GetTotalWidth() const;
  // The head's rectangle (container coordinates).
  RECT GetItemRect(int iItem) const;
  // Many changes at once: no repaint until the last unlock.
  void LockUpdate() { ++m_nLock; }
  void UnlockUpdate();
  BOOL IsFixWidth() const { return m_bFixWidth; }

  void OnPaint(IRenderTarget* pRT) override;
  BOOL OnSetCursor(const POINT& pt) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;

 protected:
  // Each head in position order with its rectangle.
  virtual void DrawItem(IRenderTarget* pRT, const RECT& rcItem, const SHDITEM& item);
  // The text translated in the header's context.
  SStringW ItemText(const SHDITEM& item) const;
  // The sort skin's frame (0 up, 1 down) at the rectangle's right end, or its left end for
  // right-aligned text.
  void DrawSortSymbol(IRenderTarget* pRT, const RECT& rcItem, const SHDITEM& item);
  BOOL OnCreateChildren(pugi::xml_node xmlNode) override;
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  // The head whose sizing border (4 pixels either side of its right edge) holds the point, -1 none.
  int BorderAt(POINT pt) const;
  int ItemAt(POINT pt) const;
  void OnHeadMouse(UINT uMsg, POINT pt);
  void Redraw();

  std::vector<SHDITEM> m_arrItems;
  CAutoRefPtr<SSkinObjBase> m_pSkinItem, m_pSkinSort;
  BOOL m_bFixWidth = FALSE;
  BOOL m_bItemSwapEnable = TRUE;
  BOOL m_bSortHeader = TRUE;
  int m_nLock = 0;
  // The gesture of the pressed button: sizing a border, or pressing (then maybe dragging) a head.
  int m_iSizing = -1;
  int m_iPressed = -1;
  int m_iHover = -1;
  POINT m_ptPress{0, 0};
  int m_nSizingStart = 0;
  bool m_bDragging = false;
};

}  // namespace SOUI
