// The product combo box's drop-down window, marked to carry the product's own tool tips.
#pragma once
#include "souistd.h"

namespace SOUI {

class SDropDownWndEx_ComboBox : public SDropDownWnd_ComboBox {
 public:
  explicit SDropDownWndEx_ComboBox(SComboBase* pOwner) : SDropDownWnd_ComboBox(pOwner) {}
  bool UsesCustomToolTip() const { return m_bCustomTip; }

 protected:
  bool m_bCustomTip = true;
};

}  // namespace SOUI
