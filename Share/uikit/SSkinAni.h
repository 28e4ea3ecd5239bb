// Animated skins: frames (toolkit bitmaps) each with its delay, one drawn at a time.
#pragma once
#include <vector>

#include "souistd.h"

namespace SOUI {

class SSkinAni : public SSkinObjBase {
  SOUI_CLASS_NAME(SSkinAni, SSkinObjBase, L"skinani")

 public:
  // Frame 0's size; 0 x 0 without frames.
  SIZE GetSkinSize() const override;
  int GetStates() const override { return static_cast<int>(frames_.size()); }
  // Both give the frame count; 0 here, the decoding skins replace them.
  virtual int LoadFromFile(LPCWSTR pszFileName);
  virtual int LoadFromMemory(LPVOID pBits, size_t szData);

  // Only with more than one frame and an index in range.
  void SelectFrame(int iFrame);
  int GetCurrentFrame() const { return current_; }
  // Hundredths of a second; -1 (the current frame) allowed; -1 with fewer than two frames or an
  // index out of range.
  int GetFrameDelay(int iFrame = -1) const;

 protected:
  struct Frame {
    CAutoRefPtr<IBitmap> bitmap;
    int delay = 0;  // hundredths of a second
  };
  // Any index other than -1 first becomes the current frame; the frame fills the rectangle.
  void _DrawByIndex(IRenderTarget* pRT, LPCRECT rcDraw, int iState, BYTE byAlpha) override;
  // Another scale shares the frames: players scale the drawing rectangle instead.
  void _Scale(SSkinObjBase* pNew, int nScale) override;

  std::vector<Frame> frames_;
  int current_ = 0;
};

}  // namespace SOUI
