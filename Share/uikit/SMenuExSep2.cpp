#include "uikit/SMenuExSep2.h"

#include <algorithm>

namespace SOUI {

SMenuExSep2::SMenuExSep2(SMenuEx2* pHostMenu, SSkinObjBase* pBgSkin) : SMenuExItem2(pHostMenu, pBgSkin) {
  ModifyState(WndState_Disable, 0);
  EnableWindow(FALSE);
}

SIZE SMenuExSep2::GetDesiredSize(int, int) {
  const int scale = GetScale();
  int h = 0;
  if (GetLayoutParam().height.isSpecifiedSize())
    h = GetLayoutParam().height.toPixelSize(scale);
  else if (m_pBgSkin)
    h = std::max<int>(1, m_pBgSkin->GetSkinSize().cy);
  RECT m = m_style.GetMargin(scale);
  return SIZE{10000, h + m.top + m.bottom};
}

void SMenuExSep2::OnPaint(IRenderTarget* pRT) {
  RECT rc;
  GetClientRect(&rc);
  if (m_pBgSkin) m_pBgSkin->DrawByIndex(pRT, &rc, 0);
}

}  // namespace SOUI
