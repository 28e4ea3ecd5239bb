// The spinner: one glyph of the "Setup" icon font, stepped through a range on a timer.
#pragma once
#include "souistd.h"

namespace SOUI {

class STextLoadAnimateControl : public SWindow {
  SOUI_CLASS_NAME(STextLoadAnimateControl, SWindow, L"textloadanimate")

 public:
  enum { kTimerId = 89, kDefaultPeriod = 20 };
  // The two animations of the font.
  static constexpr wchar_t kFirst1 = 0xE052, kLast1 = 0xE0CB, kFirst2 = 0xE100, kLast2 = 0xE176;

  ~STextLoadAnimateControl() override;

  // Shows the first glyph and arms the timer; nothing while running.
  void Start();
  void Stop();
  // ms above 0, else 20; a running timer takes the new period.
  void SetChangeTime(int ms);
  // 1 or 2, anything else 2; a running animation restarts from the new range's first glyph.
  void SetStyleType(int type);
  BOOL IsRunning() const { return running_; }
  wchar_t FirstGlyph() const { return first_; }
  wchar_t LastGlyph() const { return last_; }

  // Stored as given; they take effect at creation or through the operations above.
  SOUI_ATTRS_BEGIN()
  ATTR_INT(L"styleType", style_, FALSE)
  ATTR_INT(L"changeTime", period_, FALSE)
  ATTR_BOOL(L"start", running_, FALSE)
  SOUI_ATTRS_END()

 protected:
  void UpdateGlyphRange();
  int OnCreate(LPVOID);
  void OnTimer(UINT_PTR id);

  SOUI_MSG_MAP_BEGIN()
  MSG_WM_CREATE(OnCreate)
  MSG_WM_TIMER(OnTimer)
  SOUI_MSG_MAP_END()

  int style_ = 2;
  int period_ = kDefaultPeriod;
  BOOL running_ = FALSE;
  wchar_t first_ = kFirst2;
  wchar_t last_ = kLast2;
};

}  // namespace SOUI
