// The product's combo box ("comboboxEx"): its drop list is a "listboxEx" built from the box's
// node; the drop-down can follow the list's natural width between a minimum and a maximum and
// moves by offsets; the closed box shows the selected item's icon, shortened text or a
// placeholder; a selection made in the open list raises 19000 and then 10001010.
#pragma once
#include <memory>

#include "EventCBSelChanging.h"
#include "SListBoxEx.h"

namespace SOUI {

class SComboBoxEx : public SComboBase {
 public:
  SOUI_CLASS_NAME(SComboBoxEx, SComboBase, L"comboboxEx")
 public:
  SComboBoxEx();
  ~SComboBoxEx() override;

  // Clears the selection (its events when there was one), then every item.
  void ResetContent();
  // Index -1 appends; the selection keeps its item. Returns the new index.
  int InsertItem(int nIndex, const SStringW& text, int iImage, LPARAM lParam);
  BOOL DeleteItem(int nIndex);
  void SetPlaceholderText(const SStringW& text) { m_strPlaceholder = text; }
  // The list keeps a copy of the icon.
  int InsertIconItem(int nIndex, const SStringW& text, HICON hIcon, LPARAM lParam);
  BOOL SetItemData(int nIndex, LPARAM lParam);
  LPARAM GetItemData(int nIndex) const;
  SWindow* GetEditCtrl() const { return m_pEdit; }
  BOOL HasInputFocus() const;
  SListBoxEx* GetDropList() const { return m_pListBox.get(); }

  int GetCurSel() const override;
  int GetCount() const override;
  BOOL SetCurSel(int nIndex) override;
  SStringW GetLBText(int nIndex, BOOL bRawText = FALSE) override;

  void OnPaint(IRenderTarget* pRT) override;
  void GetTextRect(LPRECT pRect) override;
  BOOL FireEvent(EventArgs& evt) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
  void OnScaleChanged(int nScale) override;
  void OnLanguageChanged() override;
  void OnCreateDropDown(SDropDownWnd* pDropDown) override;
  void OnDestroyDropDown(SDropDownWnd* pDropDown) override;

 protected:
  SDropDownWnd* CreateDropDownWnd() override;
  BOOL CalcPopupRect(int nHeight, RECT& rcPopup) override;
  BOOL CreateListBox(pugi::xml_node xmlNode) override;
  int GetListBoxHeight() override;
  void OnEditTextChanged() override;
  SWindow* GetDropListWnd() override { return m_pListBox.get(); }
  int Px(const SLayoutSize& s) const { return s.toPixelSize(GetScale()); }
  RECT IconRect();
  // The text shortened as the style's ellipsis and dottedMode say.
  SStringW Shortened(const SStringW& text, const RECT& rc, UINT fmt);

  BOOL m_bCusToolTip = TRUE;
  std::unique_ptr<SListBoxEx> m_pListBox;
  SLayoutSize m_dropOffsetX, m_dropOffsetY, m_dropMinWidth, m_dropMaxWidth;
  BOOL m_bDropWrapContent = FALSE;
  SLayoutSize m_xOffset, m_yOffset, m_spacing;
  SStringW m_strDottedMode = L"right";
  SStringW m_strPlaceholder;
  COLORREF m_crPlaceholder = RGBA(0, 0, 0, 255);
};

}  // namespace SOUI
