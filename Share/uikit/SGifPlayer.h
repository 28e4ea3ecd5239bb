// Shows an animated skin and steps its frames on the host's timeline (10 ms a tick) while it is
// visible.
#pragma once
#include "uikit/SSkinAni.h"

namespace SOUI {

class SGifPlayer : public SWindow, public ITimelineHandler {
  SOUI_CLASS_NAME(SGifPlayer, SWindow, L"gifplayer")

 public:
  ~SGifPlayer() override;

  // A skin of class "gif" or "apng" from the file, owned by the player; false when the class is
  // not registered or the file gives no frame.
  BOOL LoadGifFile(LPCWSTR pszFileName);
  BOOL LoadApngFile(LPCWSTR pszFileName);
  SSkinAni* GetAniSkin() const { return skin_; }
  int GetCurrentFrame() const { return current_; }

  void OnNextFrame() override;
  void OnPaint(IRenderTarget* pRT) override;
  // The skin's size in the default unit at the player's scale; 0 x 0 without a skin.
  SIZE GetDesiredSize(int wHint, int hHint) override;

  SOUI_ATTRS_BEGIN()
  ATTR_CUSTOM(L"skin", OnAttrSkin)
  SOUI_ATTRS_END()

 protected:
  HRESULT OnAttrSkin(const SStringW& value, BOOL bLoading);
  BOOL LoadSkinFile(LPCWSTR skinClass, LPCWSTR pszFileName);
  // From the delay of the frame the skin drew last; a delay of 0 counts as 90 ms.
  void ResetInterval();
  bool Animated() const { return skin_ && skin_->GetStates() > 1; }
  void Register(bool on);
  int OnCreate(LPVOID);
  void OnShowWindow(BOOL bShow, int nStatus);
  void OnDestroy();

  SOUI_MSG_MAP_BEGIN()
  MSG_WM_CREATE(OnCreate)
  MSG_WM_SHOWWINDOW(OnShowWindow)
  MSG_WM_DESTROY(OnDestroy)
  SOUI_MSG_MAP_END()

  // Pool skins are shared; a skin from a file is the player's alone (released when replaced).
  CAutoRefPtr<SSkinAni> skin_;
  int current_ = 0;
  int nextInterval_ = 0;  // ms
  bool registered_ = false;
};

}  // namespace SOUI
