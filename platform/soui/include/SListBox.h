// The list box: one column of items of one height in a panel, with selection, hover and keys.
#pragma once
#include <memory>
#include <vector>

#include "SPanel.h"

namespace SOUI {

enum {
  EVT_LB_SELCHANGING = 12000,
  EVT_LB_SELCHANGED = 12001,
};

// Before the selection moves; bCancel refuses the move.
class EventLBSelChanging : public TplEventArgs<EventLBSelChanging> {
 public:
  enum { EventID = EVT_LB_SELCHANGING };
  static LPCWSTR GetEventName() { return L"on_listbox_sel_changing"; }
  using TplEventArgs::TplEventArgs;
  int nOldSel = -1, nNewSel = -1;
  BOOL bCancel = FALSE;
};

class EventLBSelChanged : public TplEventArgs<EventLBSelChanged> {
 public:
  enum { EventID = EVT_LB_SELCHANGED };
  static LPCWSTR GetEventName() { return L"on_listbox_sel_changed"; }
  using TplEventArgs::TplEventArgs;
  int nOldSel = -1, nNewSel = -1;
};

// One item: its text as given and translated, an image index (-1 none), data, and an icon that
// the list owns (destroyed with the item).
struct LBITEM {
  SStringW strText;
  SStringW strTrText;
  int nImage = -1;
  LPARAM lParam = 0;
  HICON hIcon = nullptr;
  ~LBITEM();
};

// "listbox": "itemHeight", "hotTrack" (hover highlights, a release selects), "icon-x", "icon-y",
// "text-x", "text-y" (-1: not given), "colorItemBkgnd", "colorItemBkgnd2" (odd rows),
// "colorItemSelBkgnd", "colorItemHotBkgnd" (or "colorItemHoverBkgnd"), "colorText",
// "colorSelText" (or "colorItemSelText", as the tree control names it) (0x00FFFFFF: not set),
// "itemSkin" (states normal, hover, selected), "iconSkin" (a state per image index). Item i
// lies at i x item height; only the visible items are drawn.
class SListBox : public SPanel {
 public:
  SOUI_CLASS_NAME(SListBox, SPanel, L"listbox")
 public:
  SListBox();
  ~SListBox() override;

  int GetCount() const { return static_cast<int>(m_arrItems.size()); }
  // -1: none.
  int GetCurSel() const { return m_iSelItem; }
  // Selects without events; -1 (any negative) clears. FALSE out of range.
  BOOL SetCurSel(int nIndex);
  int GetTopIndex() const;
  BOOL SetTopIndex(int nIndex);
  int GetItemHeight() const;
  void SetItemHeight(int nItemHeight);
  LPARAM GetItemData(int nIndex) const;
  BOOL SetItemData(int nIndex, LPARAM lParam);
  // The translated text unless raw; empty out of range.
  SStringW GetText(int nIndex, BOOL bRawText = FALSE) const;
  BOOL GetItemInfo(int nIndex, LBITEM* pItem) const;
  int GetItemImage(int nIndex) const;
  BOOL SetItemImage(int nIndex, int iImage);
  HICON GetItemIcon(int nIndex) const;
  // At nIndex (-1 or past the end: appended); selection and hover keep pointing at their items.
  // Returns the new index.
  int InsertString(int nIndex, LPCWSTR lpszItem, int nImage = -1, LPARAM lParam = 0);
  int AddString(LPCWSTR lpszItem, int nImage = -1, LPARAM lParam = 0) {
    return InsertString(-1, lpszItem, nImage, lParam);
  }
  // The list takes the icon (destroyed with the item).
  int InsertIconItem(int nIndex, LPCWSTR lpszItem, HICON hIcon, LPARAM lParam = 0);
  BOOL DeleteString(int nIndex);
  void DeleteAll();
  int GetHoverItem() const { return m_iHoverItem; }
  // The item under the point (container coordinates), -1 for none.
  int HitTest(POINT pt) const;
  // Scrolls the item into view.
  void EnsureVisible(int nIndex);
  // The item's rectangle (container coordinates), as painted.
  RECT GetItemRect(int nIndex) const;
  BOOL IsHotTrack() const { return m_bHotTrack; }

  void OnPaint(IRenderTarget* pRT) override;
  UINT OnGetDlgCode() override { return SC_WANTARROWS; }
  SIZE GetDesiredSize(int wHint, int hHint) override;
  SOUI_ATTRS_BEGIN()
  ATTR_CUSTOM(L"itemHeight", OnAttrItemHeight)
  ATTR_BOOL(L"hotTrack", m_bHotTrack, TRUE)
  ATTR_CUSTOM(L"itemSkin", OnAttrItemSkin)
  ATTR_CUSTOM(L"iconSkin", OnAttrIconSkin)
  ATTR_INT(L"curSel", m_iSelItem, TRUE)
  ATTR_COLOR(L"colorItemBkgnd", m_crItemBg, TRUE)
  ATTR_COLOR(L"colorItemBkgnd2", m_crItemBg2, TRUE)
  ATTR_COLOR(L"colorItemSelBkgnd", m_crItemSelBg, TRUE)
  ATTR_COLOR(L"colorItemHotBkgnd", m_crItemHotBg, TRUE)
  ATTR_COLOR(L"colorItemHoverBkgnd", m_crItemHotBg, TRUE)
  ATTR_COLOR(L"colorSelText", m_crSelText, TRUE)
  ATTR_COLOR(L"colorItemSelText", m_crSelText, TRUE)
  ATTR_LAYOUTSIZE(L"icon-x", m_ptIcon[0], TRUE)
  ATTR_LAYOUTSIZE(L"icon-y", m_ptIcon[1], TRUE)
  ATTR_LAYOUTSIZE(L"text-x", m_ptText[0], TRUE)
  ATTR_LAYOUTSIZE(L"text-y", m_ptText[1], TRUE)
  // The items' colour and the window's text colour as well.
  if (SOUI::SAttr::NameIs(strAttribName, L"colorText")) {
    COLORREF cr;
    if (SOUI::SAttr::Color(strValue, &cr)) m_crText = cr;
  }
  SOUI_ATTRS_END()
  void OnScaleChanged(int nScale) override;
  void OnLanguageChanged() override;

 protected:
  HRESULT OnAttrItemHeight(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrItemSkin(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrIconSkin(const SStringW& value, BOOL bLoading);
  virtual void DrawItem(IRenderTarget* pRT, RECT& rc, int iItem);
  virtual void RedrawItem(int iItem);
  // 12000 (cancellable), the selection, a redraw, 12001.
  void NotifySelChange(int nOldSel, int nNewSel);
  int GetScrollLineSize(BOOL bVertical) override;
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  virtual void OnListLButtonDown(POINT pt);
  virtual void OnListLButtonUp(POINT pt);
  virtual void OnListMouseMove(POINT pt);
  void OnListMouseLeave();
  // From one item's top to the next one's: the item height, plus any spacing of a derived list.
  virtual int GetItemStride() const { return GetItemHeight(); }
  BOOL OnListKeyDown(UINT vk);
  // The range, page and bar for the item count and client height.
  void UpdateScrollBar();
  int PageItems() const;
  SStringW Translated(const SStringW& text) const;

  std::vector<std::unique_ptr<LBITEM>> m_arrItems;
  SLayoutSize m_itemHeight;
  int m_iSelItem = -1;
  int m_iHoverItem = -1;
  BOOL m_bHotTrack = FALSE;
  SLayoutSize m_ptIcon[2], m_ptText[2];  // not set: not given
  COLORREF m_crItemBg = CR_INVALID, m_crItemBg2 = CR_INVALID, m_crItemSelBg = CR_INVALID, m_crItemHotBg = CR_INVALID,
           m_crText = CR_INVALID, m_crSelText = CR_INVALID;
  SStringW m_strItemSkin, m_strIconSkin;
  CAutoRefPtr<SSkinObjBase> m_pItemSkin, m_pIconSkin;
};

}  // namespace SOUI
