#include "uikit/SSkinAni.h"

namespace SOUI {

SIZE SSkinAni::GetSkinSize() const {
  if (frames_.empty() || !frames_[0].bitmap) return SIZE{0, 0};
  return frames_[0].bitmap->Size();
}

int SSkinAni::LoadFromFile(LPCWSTR) { return 0; }

int SSkinAni::LoadFromMemory(LPVOID, size_t) { return 0; }

void SSkinAni::SelectFrame(int iFrame) {
  if (frames_.size() > 1 && iFrame >= 0 && iFrame < static_cast<int>(frames_.size())) current_ = iFrame;
}

int SSkinAni::GetFrameDelay(int iFrame) const {
  if (iFrame == -1) iFrame = current_;
  if (frames_.size() < 2 || iFrame < 0 || iFrame >= static_cast<int>(frames_.size())) return -1;
  return frames_[iFrame].delay;
}

void SSkinAni::_DrawByIndex(IRenderTarget* pRT, LPCRECT rcDraw, int iState, BYTE byAlpha) {
  if (frames_.empty()) return;
  if (iState != -1) SelectFrame(iState);
  IBitmap* bmp = frames_[current_].bitmap;
  if (!bmp) return;
  RECT src{0, 0, static_cast<LONG>(bmp->Width()), static_cast<LONG>(bmp->Height())};
  pRT->DrawBitmapEx(rcDraw, bmp, &src, MAKELONG(EM_STRETCH, kNone_FilterLevel), byAlpha);
}

void SSkinAni::_Scale(SSkinObjBase* pNew, int nScale) {
  SSkinObjBase::_Scale(pNew, nScale);
  auto* p = static_cast<SSkinAni*>(pNew);
  p->frames_ = frames_;
  p->current_ = current_;
}

}  // namespace SOUI
