// "sep2": a menu line drawn by the root's separator skin; always disabled, so it is never
// selected and fires no command.
#pragma once
#include "uikit/SMenuExItem2.h"

namespace SOUI {

class SMenuExSep2 : public SMenuExItem2 {
  SOUI_CLASS_NAME(SMenuExSep2, SMenuExItem2, L"sep2")

 public:
  SMenuExSep2(SMenuEx2* pHostMenu = nullptr, SSkinObjBase* pBgSkin = nullptr);
  // 10,000 wide; the fixed height, else the skin's (at least 1), else 0; plus the margins.
  SIZE GetDesiredSize(int wHint, int hHint) override;
  void OnPaint(IRenderTarget* pRT) override;
};

}  // namespace SOUI
