// The spinner: glyph ranges, the timer, hiding, the operations, and the font's ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "uikit/STextLoadAnimateControl.h"
#include "art_support.h"

namespace uikittest {
namespace {

using Spinner = STextLoadAnimateControl;

wchar_t Glyph(Spinner* s) {
  SStringW t = s->GetWindowText(TRUE);
  return t.empty() ? 0 : t[0];
}

class SpinnerTest : public UiKitTest {
 protected:
  Spinner* Make(SHostWnd& host, const std::string& attrs) {
    Show(host, "<textloadanimate name='spin' pos='10,10' size='40,40' " + attrs + "/>");
    return Child<Spinner>(host, L"spin");
  }
};

TEST_F(SpinnerTest, EachStyleCyclesThroughItsRangeOneGlyphAPeriod) {
  struct Case {
    const char* what;
    const char* style;
    wchar_t first, last;
  } cases[] = {
      {"style 1", "1", 0xE052, 0xE0CB},
      {"style 2", "2", 0xE100, 0xE176},
      {"style 0 is the second range", "0", 0xE100, 0xE176},
      {"style 7 is the second range", "7", 0xE100, 0xE176},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SHostWnd host;
    Spinner* s = Make(host, std::string("start='1' changeTime='18' styleType='") + c.style + "'");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Glyph(s), c.first);
    drv::Advance(17);
    EXPECT_EQ(Glyph(s), c.first);
    drv::Advance(1);
    EXPECT_EQ(Glyph(s), c.first + 1);
    int glyphs = c.last - c.first + 1;
    drv::Advance(18 * (glyphs - 2));
    EXPECT_EQ(Glyph(s), c.last);
    drv::Advance(18);
    EXPECT_EQ(Glyph(s), c.first);
  }
}

TEST_F(SpinnerTest, WithoutStartItShowsTheFirstGlyphAndStandsStill) {
  for (const char* start : {"0", "false", "FALSE"}) {
    SCOPED_TRACE(start);
    SHostWnd host;
    Spinner* s = Make(host, std::string("start='") + start + "'");
    EXPECT_EQ(Glyph(s), Spinner::kFirst2);
    EXPECT_FALSE(s->IsRunning());
    drv::Advance(200);
    EXPECT_EQ(Glyph(s), Spinner::kFirst2);
  }
}

TEST_F(SpinnerTest, TheAttributeDoesNotRearmTheTimerButSetChangeTimeDoes) {
  SHostWnd host;
  Spinner* s = Make(host, "start='1' changeTime='18'");
  s->SetAttribute(L"changeTime", L"100", FALSE);
  drv::Advance(18);
  EXPECT_EQ(Glyph(s), Spinner::kFirst2 + 1);
  s->SetChangeTime(100);
  drv::Advance(99);
  EXPECT_EQ(Glyph(s), Spinner::kFirst2 + 1);
  drv::Advance(1);
  EXPECT_EQ(Glyph(s), Spinner::kFirst2 + 2);
  for (int bad : {0, -5}) {
    s->SetChangeTime(bad);
    drv::Advance(20);
  }
  EXPECT_EQ(Glyph(s), Spinner::kFirst2 + 4);  // 20 ms each time
}

TEST_F(SpinnerTest, SetStyleTypeRestartsInTheNewRange) {
  SHostWnd host;
  Spinner* s = Make(host, "start='1' changeTime='18' styleType='1'");
  drv::Advance(36);
  EXPECT_EQ(Glyph(s), Spinner::kFirst1 + 2);
  s->SetStyleType(5);  // anything but 1 and 2 is 2
  EXPECT_EQ(Glyph(s), Spinner::kFirst2);
  EXPECT_EQ(s->LastGlyph(), Spinner::kLast2);
  drv::Advance(18);
  EXPECT_EQ(Glyph(s), Spinner::kFirst2 + 1);
  // Stopped: the range changes, the glyph stays.
  s->Stop();
  s->SetStyleType(1);
  EXPECT_EQ(Glyph(s), Spinner::kFirst2 + 1);
  s->Start();
  EXPECT_EQ(Glyph(s), Spinner::kFirst1);
}

TEST_F(SpinnerTest, HiddenItKeepsItsGlyphAndGoesOnWhenShown) {
  SHostWnd host;
  Spinner* s = Make(host, "start='1' changeTime='18'");
  drv::Advance(18);
  s->SetVisible(FALSE);
  drv::Advance(180);
  EXPECT_EQ(Glyph(s), Spinner::kFirst2 + 1);
  s->SetVisible(TRUE);
  drv::Advance(18);
  EXPECT_EQ(Glyph(s), Spinner::kFirst2 + 2);
}

TEST_F(SpinnerTest, TextOutsideTheRangeOrEmptyRestartsAtTheFirstGlyph) {
  SHostWnd host;
  Spinner* s = Make(host, "start='1' changeTime='18'");
  for (const wchar_t* text : {L"A", L"", L"\xE200x"}) {
    SCOPED_TRACE(XmlU(text));
    s->SetWindowText(text);
    drv::Advance(18);
    EXPECT_EQ(Glyph(s), Spinner::kFirst2);
  }
  EXPECT_EQ(s->GetWindowText(TRUE), SStringW(1, Spinner::kFirst2) + L"x");  // only the first character
}

// The glyphs come from the embedded font: two steps of a spinner differ in ink, and both have some.
TEST_F(SpinnerTest, TheSetupFontDrawsEachStepDifferently) {
  HANDLE font = AddSetupFont();
  ASSERT_NE(font, nullptr);
  SHostWnd host;
  Show(host,
       "<textloadanimate name='a' pos='0,0' size='40,40' font='face:Setup,size:32' colorText='#000000'/>"
       "<textloadanimate name='b' pos='50,0' size='40,40' font='face:Setup,size:32' colorText='#000000'/>");
  Child<Spinner>(host, L"b")->SetWindowText(SStringW(1, Spinner::kFirst2 + 30));
  drv::PumpUntilIdle();
  std::set<std::pair<int, int>> ink[2];
  for (int k = 0; k < 2; ++k)
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        if (drv::Pixel(host.m_hWnd, x + 50 * k, y) != kWhite) ink[k].insert({x, y});
  EXPECT_GT(ink[0].size(), 40u);
  EXPECT_GT(ink[1].size(), 40u);
  EXPECT_NE(ink[0], ink[1]);
  // A third of a circle from the top round to the right, then a quarter turn on: the first arc is
  // taller than wide, the second wider than tall (a missing-glyph box would be the same both times).
  auto box = [](const std::set<std::pair<int, int>>& px) {
    int x0 = 99, y0 = 99, x1 = -1, y1 = -1;
    for (auto [x, y] : px) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    return std::make_pair(x1 - x0, y1 - y0);
  };
  EXPECT_GT(box(ink[0]).second, box(ink[0]).first);
  EXPECT_GT(box(ink[1]).first, box(ink[1]).second);
  EXPECT_TRUE(RemoveFontMemResourceEx(font));
}

}  // namespace
}  // namespace uikittest
