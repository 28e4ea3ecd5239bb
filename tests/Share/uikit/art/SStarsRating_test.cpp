// Star rating: positions, clicks at the boundaries, the desired size and the drawing.
#include <gtest/gtest.h>

#include "uikit/SStarsRating.h"
#include "art_support.h"

namespace uikittest {
namespace {

constexpr uint32_t kGold = 0xFFFFB400u, kGrey = 0xFFC8C8C8u;

class StarsTest : public UiKitTest {
 protected:
  SStarsRating* Make(SHostWnd& host, const std::string& attrs) {
    Show(host, "<starsrating name='stars' pos='20,30' " + attrs + "/>");
    return Child<SStarsRating>(host, L"stars");
  }
  static void ClickAt(SStarsRating* s, int dx) {
    RECT rc = s->GetWindowRect();
    s->SSendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.left + dx, rc.top + 5));
  }
};

constexpr const char* kFive = "starfore='gs_star1' starchoose='gs_star2' stargap='4' starnums='5' starchoosenums='1'";

TEST_F(StarsTest, AClickChoosesUpToTheStarWhoseBoundaryIsRightOfIt) {
  struct Case {
    const char* what;
    int dx;
    int chosen;
  } cases[] = {
      {"inside the first star", 3, 1},
      {"in the gap after the first", 22, 1},
      {"first boundary", 24, 2},
      {"43, as in the example", 43, 2},
      {"just before the fifth boundary", 119, 5},
      {"on the fifth boundary: nothing", 120, 3},
      {"far right: nothing", 300, 3},
  };
  SHostWnd host;
  SStarsRating* s = Make(host, kFive);
  ASSERT_NE(s, nullptr);
  ClickAt(s, 60);  // 3, so that "nothing" shows
  ASSERT_EQ(s->GetChooseNums(), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClickAt(s, c.dx);
    EXPECT_EQ(s->GetChooseNums(), c.chosen);
    if (c.chosen != 3) ClickAt(s, 60);
  }
}

TEST_F(StarsTest, TheDesiredSizeCountsStarsGapsAndPadding) {
  SHostWnd host;
  SStarsRating* s = Make(host, std::string(kFive) + " padding='2,3,4,5'");
  SIZE sz = s->GetDesiredSize(-1, -1);
  EXPECT_EQ(sz.cx, 116 + 2 + 4);
  EXPECT_EQ(sz.cy, 20 + 3 + 5);
  EXPECT_EQ(Rect(s), "20,30,122,28");  // laid out at that size
}

TEST_F(StarsTest, ChosenStarsAreGoldTheRestGreyAndADriverClickChooses) {
  SHostWnd host;
  SStarsRating* s = Make(host, kFive);
  auto centre = [&](int i) { return drv::Pixel(host.m_hWnd, 20 + i * 24 + 10, 30 + 10); };
  EXPECT_EQ(centre(0), kGold);
  EXPECT_EQ(centre(1), kGrey);
  ASSERT_TRUE(drv::Click(L"stars"));  // the centre, x 58: the third star
  drv::PumpUntilIdle();
  EXPECT_EQ(s->GetChooseNums(), 3);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(centre(i), i < 3 ? kGold : kGrey);
  }
  for (const auto& [name, id] : Fired()) EXPECT_NE(name, L"stars") << id;  // no event of its own
}

TEST_F(StarsTest, MoreChosenThanStarsDrawsPastTheLastStar) {
  SHostWnd host;
  Make(host, "size='200,20' starfore='gs_star1' starchoose='gs_star2' stargap='4' starnums='2' starchoosenums='4'");
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 20 + 3 * 24 + 10, 40), kGold);
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 20 + 4 * 24 + 10, 40), kWhite);
}

TEST_F(StarsTest, WithoutAStarSkinItSizesAsAWindowAndIgnoresClicks) {
  SHostWnd host;
  SStarsRating* s = Make(host, "size='100,20' starchoose='gs_star2' starnums='5' starchoosenums='2'");
  SIZE sz = s->GetDesiredSize(-1, -1);
  EXPECT_EQ(sz.cx, 0);
  EXPECT_EQ(sz.cy, 0);
  ClickAt(s, 60);
  EXPECT_EQ(s->GetChooseNums(), 2);
  // The chosen skin alone still draws.
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 20 + 24 + 10, 40), kGold);
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 20 + 48 + 10, 40), kWhite);
}

}  // namespace
}  // namespace uikittest
