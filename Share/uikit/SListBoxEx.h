// The product's list box ("listboxEx"): an image per item (icon-skin state, check or radio skin,
// or the item's own icon), item padding and spacing, text shortened at the end or in the
// middle, a hover text colour, the hovered item's text as tool tip, rounded clipping, and a
// natural size for the combo box's drop-down.
#pragma once
#include "souistd.h"

namespace SOUI {

class SListBoxEx : public SListBox {
 public:
  SOUI_CLASS_NAME(SListBoxEx, SListBox, L"listboxEx")
 public:
  enum ImageType { kIcon = 0, kCheck = 1, kRadio = 2, kAutoIcon = 3 };

  SListBoxEx();
  // The icon, check or radio skin; none for any other kind.
  SSkinObjBase* GetImageSkin(int nKind) const;
  // 0 out of range.
  int GetItemImage(int nIndex) const;
  int GetImageType() const { return m_nImageType; }

  void OnPaint(IRenderTarget* pRT) override;
  // Image, positions and the text with the most characters across; the items down.
  SIZE GetDesiredSize(int wHint, int hHint) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
  void OnScaleChanged(int nScale) override;

 protected:
  void DrawItem(IRenderTarget* pRT, RECT& rc, int iItem) override;
  void RedrawItem(int iItem) override;
  int GetItemStride() const override;
  void OnListLButtonDown(POINT pt) override;
  void OnListLButtonUp(POINT pt) override;
  void OnListMouseMove(POINT pt) override;
  // Draws the item's image at the rule's offsets; its width (0 without one).
  int DrawItemImage(IRenderTarget* pRT, const RECT& rc, int iItem, int state);
  int ImageWidth() const;
  HRESULT OnAttrSizes(const SStringW& value, SLayoutSize* out, size_t count);

  int m_nImageType = kIcon;
  SStringW m_strCheckSkin, m_strRadioSkin;
  CAutoRefPtr<SSkinObjBase> m_pCheckSkin, m_pRadioSkin;
  SLayoutSize m_itemPadding[4];
  SLayoutSize m_interval;
  SLayoutSize m_iconSize[2];
  SStringW m_strDottedMode = L"right";
  COLORREF m_crHoverText = CR_INVALID;
};

}  // namespace SOUI
