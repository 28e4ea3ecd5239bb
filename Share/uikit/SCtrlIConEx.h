// An icon window whose "src2" ("NAME:SIZE") loads the icon at SIZE times the window's scale and
// again on every scale change; drawn at its own pixel size, centred, shrunk only to fit.
#pragma once
#include "souistd.h"

namespace SOUI {

class SCtrlIConEx : public SIconWnd {
  SOUI_CLASS_NAME(SCtrlIConEx, SIconWnd, L"iconex")

 public:
  ~SCtrlIConEx() override;

  // The caller keeps the icon: the window never destroys it. The current one is destroyed when
  // it came from "src2".
  void SetIcon(HICON hIcon);
  // "NAME:SIZE" at SIZE x scale / 100 pixels; "NAME" at the resource's first size, which then
  // gives the logical size.
  HICON LoadIconSource(const SStringW& source);
  // The pixel size of the current icon's colour bitmap; false without an icon.
  BOOL ReadIconBitmapInfo();
  const BITMAP& GetIconBitmapInfo() const { return bmInfo_; }
  int GetIconSize() const { return iconSize_; }

  void OnPaint(IRenderTarget* pRT) override;
  void OnScaleChanged(int nScale) override;

  SOUI_ATTRS_BEGIN()
  ATTR_CUSTOM(L"src2", OnAttrSrc2)
  ATTR_CUSTOM(L"src", OnAttrSrc)
  SOUI_ATTRS_END()

 protected:
  HRESULT OnAttrSrc2(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrSrc(const SStringW& value, BOOL bLoading);
  // Destroys the current icon when it is the window's own.
  void DropOwnIcon();
  void TakeIcon(HICON hIcon);

  int iconSize_ = 0;
  SStringW source_;
  BITMAP bmInfo_{};
  // Given through SetIcon: the caller's, never destroyed here.
  bool callerOwned_ = false;
};

}  // namespace SOUI
