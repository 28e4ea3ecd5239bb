// A row of star skins, the first ones drawn as chosen; a click chooses up to the star hit.
#pragma once
#include "souistd.h"

namespace SOUI {

class SStarsRating : public SWindow {
  SOUI_CLASS_NAME(SStarsRating, SWindow, L"starsrating")

 public:
  int GetChooseNums() const { return chosen_; }

  void OnPaint(IRenderTarget* pRT) override;
  // (count - 1) x gap + count x star width, plus the padding; the base's size without a star skin.
  SIZE GetDesiredSize(int wHint, int hHint) override;
  void OnScaleChanged(int nScale) override;

  SOUI_ATTRS_BEGIN()
  ATTR_CUSTOM(L"starfore", OnAttrStarFore)
  ATTR_CUSTOM(L"starchoose", OnAttrStarChoose)
  ATTR_INT(L"stargap", gap_, TRUE)
  ATTR_INT(L"starnums", count_, TRUE)
  ATTR_INT(L"starchoosenums", chosen_, TRUE)
  SOUI_ATTRS_END()

 protected:
  HRESULT OnAttrStarFore(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrStarChoose(const SStringW& value, BOOL bLoading);
  // The skin at positions 0 .. n - 1, each at its own size; a missing skin draws nothing.
  void DrawStars(IRenderTarget* pRT, SSkinObjBase* skin, int n);
  // Handled: the base's press and click do not run.
  LRESULT OnLButtonDownMsg(UINT uMsg, WPARAM wParam, LPARAM lParam);

  SOUI_MSG_MAP_BEGIN()
  MESSAGE_HANDLER_EX(WM_LBUTTONDOWN, OnLButtonDownMsg)
  SOUI_MSG_MAP_END()

  SStringW foreName_, chooseName_;
  CAutoRefPtr<SSkinObjBase> fore_, choose_;
  int gap_ = 0;
  int count_ = 1;
  int chosen_ = 1;
};

}  // namespace SOUI
