// The product's column header ("header2"): text paddings per item, one-pixel dividers between
// columns, and columns fitted to the header's width by their declared widths.
#pragma once
#include <vector>

#include "SHeaderCtrl.h"
#include "souistd.h"

namespace SOUI {

class SHeaderCtrlEx : public SHeaderCtrl {
 public:
  SOUI_CLASS_NAME(SHeaderCtrlEx, SHeaderCtrl, L"header2")
 public:
  SOUI_ATTRS_BEGIN()
  ATTR_INT(L"matchParent", m_nMatchParent, FALSE)
  ATTR_CUSTOM(L"dividerSkin", OnAttrDividerSkin)
  ATTR_BOOL(L"dividerRight", m_bDividerRight, TRUE)
  SOUI_ATTRS_END()

  // The widths of the layout's items, by position: weights while matchParent is 1.
  const std::vector<int>& DeclaredWidths() const { return m_arrDeclaredWidths; }
  // Shares the width among the positions by their weights; the rounding goes to the first
  // weighted one. Positions past the declared ones (columns added later) weigh 0.
  void FitColumns();

  BOOL OnSetCursor(const POINT& pt) override;

 protected:
  void DrawItem(IRenderTarget* pRT, const RECT& rcItem, const SHDITEM& item) override;
  BOOL OnCreateChildren(pugi::xml_node xmlNode) override;
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  HRESULT OnAttrDividerSkin(const SStringW& value, BOOL bLoading);
  int DeclaredAt(int position) const;

  std::vector<int> m_arrDeclaredWidths;
  int m_nMatchParent = 0;
  BOOL m_bDividerRight = FALSE;
  CAutoRefPtr<SSkinObjBase> m_pDividerSkin;
};

}  // namespace SOUI
