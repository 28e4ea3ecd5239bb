#include "uikit/STextLoadAnimateControl.h"

namespace SOUI {

STextLoadAnimateControl::~STextLoadAnimateControl() {
  if (running_) KillTimer(kTimerId);
}

void STextLoadAnimateControl::UpdateGlyphRange() {
  first_ = style_ == 1 ? kFirst1 : kFirst2;
  last_ = style_ == 1 ? kLast1 : kLast2;
}

void STextLoadAnimateControl::Start() {
  if (running_) return;
  SetWindowText(SStringW(1, first_));
  SetTimer(kTimerId, period_);
  running_ = TRUE;
}

void STextLoadAnimateControl::Stop() {
  if (!running_) return;
  KillTimer(kTimerId);
  running_ = FALSE;
}

void STextLoadAnimateControl::SetChangeTime(int ms) {
  if (running_) KillTimer(kTimerId);
  period_ = ms > 0 ? ms : kDefaultPeriod;
  if (running_) SetTimer(kTimerId, period_);
}

void STextLoadAnimateControl::SetStyleType(int type) {
  if (running_) KillTimer(kTimerId);
  style_ = type == 1 || type == 2 ? type : 2;
  UpdateGlyphRange();
  if (!running_) return;
  SetWindowText(SStringW(1, first_));
  SetTimer(kTimerId, period_);
}

int STextLoadAnimateControl::OnCreate(LPVOID) {
  UpdateGlyphRange();
  SetWindowText(SStringW(1, first_));
  if (running_) SetTimer(kTimerId, period_);
  SetMsgHandled(FALSE);
  return 0;
}

void STextLoadAnimateControl::OnTimer(UINT_PTR id) {
  SetMsgHandled(FALSE);
  if (id != kTimerId || !IsVisible(FALSE)) return;
  SStringW text = GetWindowText(TRUE);
  // Text emptied by other code starts the range again.
  wchar_t c = text.empty() ? last_ : text[0];
  if (c < last_)
    c = c < first_ ? first_ : static_cast<wchar_t>(c + 1);
  else
    c = first_;
  if (text.empty())
    text = SStringW(1, c);
  else
    text[0] = c;
  SetWindowText(text);
}

}  // namespace SOUI
