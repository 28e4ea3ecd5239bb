#include "uikit/SGifPlayer.h"

namespace SOUI {

SGifPlayer::~SGifPlayer() { Register(false); }

void SGifPlayer::Register(bool on) {
  if (on == registered_ || !GetContainer()) return;
  registered_ = on;
  if (on)
    GetContainer()->RegisterTimelineHandler(this);
  else
    GetContainer()->UnregisterTimelineHandler(this);
}

void SGifPlayer::ResetInterval() {
  int delay = skin_ ? skin_->GetFrameDelay(-1) : 0;
  nextInterval_ = delay == 0 ? 90 : delay * 10;
}

HRESULT SGifPlayer::OnAttrSkin(const SStringW& value, BOOL bLoading) {
  SSkinObjBase* skin = GETSKIN(value, GetScale());
  if (!skin) return E_FAIL;
  auto* ani = sobj_cast<SSkinAni>(skin);
  if (!ani) return S_FALSE;
  skin_ = ani;
  if (bLoading) return S_OK;
  current_ = 0;
  ResetInterval();
  return S_FALSE;
}

void SGifPlayer::OnNextFrame() {
  nextInterval_ -= 10;
  if (nextInterval_ > 0 || !skin_ || skin_->GetStates() < 1) return;
  current_ = (current_ + 1) % skin_->GetStates();
  Invalidate();
  ResetInterval();
}

void SGifPlayer::OnPaint(IRenderTarget* pRT) {
  SWindow::OnPaint(pRT);
  if (skin_) skin_->DrawByIndex(pRT, &m_rcWindow, current_);
}

SIZE SGifPlayer::GetDesiredSize(int, int) {
  if (!skin_) return SIZE{0, 0};
  SIZE sz = skin_->GetSkinSize();
  SLayoutSize::Unit unit = SLayoutSize::defUnit();
  return SIZE{SLayoutSize(static_cast<float>(sz.cx), unit).toPixelSize(GetScale()),
              SLayoutSize(static_cast<float>(sz.cy), unit).toPixelSize(GetScale())};
}

// Layouts load without a show message: a player made visible starts at its creation.
int SGifPlayer::OnCreate(LPVOID) {
  if (IsVisible(FALSE) && Animated()) {
    Register(true);
    ResetInterval();
  }
  SetMsgHandled(FALSE);
  return 0;
}

void SGifPlayer::OnShowWindow(BOOL bShow, int) {
  SetMsgHandled(FALSE);
  if (!bShow) {
    Register(false);
    return;
  }
  if (!Animated()) return;
  Register(true);
  ResetInterval();
}

void SGifPlayer::OnDestroy() {
  Register(false);
  SetMsgHandled(FALSE);
}

BOOL SGifPlayer::LoadGifFile(LPCWSTR pszFileName) { return LoadSkinFile(L"gif", pszFileName); }

BOOL SGifPlayer::LoadApngFile(LPCWSTR pszFileName) { return LoadSkinFile(L"apng", pszFileName); }

BOOL SGifPlayer::LoadSkinFile(LPCWSTR skinClass, LPCWSTR pszFileName) {
  SApplication* app = SApplication::getSingletonPtr();
  SSkinObjBase* made = app ? app->CreateSkinByName(skinClass) : nullptr;
  auto* ani = sobj_cast<SSkinAni>(made);
  if (!ani || ani->LoadFromFile(pszFileName) == 0) {
    if (made) made->Release();
    return FALSE;
  }
  skin_.Attach(ani);
  const SLayoutParam& p = GetLayoutParam();
  if ((p.width.isWrapContent() || p.height.isWrapContent()) && GetParent()) GetParent()->RequestRelayout();
  Invalidate();
  if (IsVisible(FALSE) && Animated()) Register(true);
  return TRUE;
}

}  // namespace SOUI
