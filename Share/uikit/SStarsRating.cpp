#include "uikit/SStarsRating.h"

namespace SOUI {

HRESULT SStarsRating::OnAttrStarFore(const SStringW& value, BOOL) {
  foreName_ = value;
  fore_ = GETSKIN(value, GetScale());
  return S_OK;
}

HRESULT SStarsRating::OnAttrStarChoose(const SStringW& value, BOOL) {
  chooseName_ = value;
  choose_ = GETSKIN(value, GetScale());
  return S_OK;
}

void SStarsRating::DrawStars(IRenderTarget* pRT, SSkinObjBase* skin, int n) {
  if (!skin) return;
  RECT client;
  GetClientRect(&client);
  SIZE sz = skin->GetSkinSize();
  for (int i = 0; i < n; ++i) {
    RECT rc{client.left + i * (sz.cx + gap_), client.top, 0, 0};
    rc.right = rc.left + sz.cx, rc.bottom = rc.top + sz.cy;
    skin->DrawByIndex(pRT, &rc, 0);
  }
}

// The background goes first here (the base paints it with the text); the stars over it.
void SStarsRating::OnPaint(IRenderTarget* pRT) {
  SWindow::OnPaint(pRT);
  DrawStars(pRT, fore_, count_);
  DrawStars(pRT, choose_, chosen_);
}

LRESULT SStarsRating::OnLButtonDownMsg(UINT, WPARAM, LPARAM lParam) {
  POINT pt{(short)LOWORD(lParam), (short)HIWORD(lParam)};
  if (!fore_) return 0;
  RECT client;
  GetClientRect(&client);
  int w = fore_->GetSkinSize().cx;
  for (int c = 1; c <= count_; ++c) {
    if (pt.x >= client.left + c * (w + gap_)) continue;
    chosen_ = c;
    Invalidate();
    return 0;
  }
  return 0;
}

SIZE SStarsRating::GetDesiredSize(int wHint, int hHint) {
  if (!fore_) return SWindow::GetDesiredSize(wHint, hHint);
  SIZE star = fore_->GetSkinSize();
  RECT pad = GetStyle().GetPadding(GetScale());
  return SIZE{(count_ - 1) * gap_ + count_ * star.cx + pad.left + pad.right, star.cy + pad.top + pad.bottom};
}

void SStarsRating::OnScaleChanged(int nScale) {
  SWindow::OnScaleChanged(nScale);
  fore_ = foreName_.empty() ? nullptr : GETSKIN(foreName_, nScale);
  choose_ = chooseName_.empty() ? nullptr : GETSKIN(chooseName_, nScale);
}

}  // namespace SOUI
