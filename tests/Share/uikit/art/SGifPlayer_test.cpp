// GIF skins and the player: frames and delays as giftext reads them, the timeline steps,
// hiding, the "skin" attribute's cases and files loaded at run time.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "uikit/SGifPlayer.h"
#include "uikit/SSkinGif.h"
#include "art_support.h"
#include "test_paths.h"

namespace uikittest {
namespace {

// The delays giftext (giflib) reads, one per image.
std::vector<int> GiftextDelays(const std::string& path) {
  std::vector<int> delays;
  FILE* p = popen(("giftext '" + path + "'").c_str(), "r");
  if (!p) return delays;
  char line[512];
  std::regex delay(R"(DelayTime:\s*(\d+))");
  while (fgets(line, sizeof line, p)) {
    std::cmatch m;
    if (std::regex_search(line, m, delay)) delays.push_back(std::stoi(m[1]));
  }
  pclose(p);
  return delays;
}

SSkinGif* PoolGif(const wchar_t* name) { return sobj_cast<SSkinGif>(GETSKIN(name, 100)); }

class GifTest : public UiKitTest {
 protected:
  SGifPlayer* Make(SHostWnd& host, const std::string& attrs) {
    Show(host, "<gifplayer name='gp' pos='0,0' " + attrs + "/>");
    return Child<SGifPlayer>(host, L"gp");
  }
  // True when the player was ticking (it stops: the test ends soon after).
  static bool WasOnTimeline(SHostWnd& host, SGifPlayer* p) { return host.UnregisterTimelineHandler(p); }
};

TEST_F(GifTest, TheSkinHasTheFramesAndDelaysGiftextReads) {
  struct Case {
    const char* what;
    const wchar_t* skin;
    std::string file;
  } cases[] = {
      {"the loading dots", L"gs_gif_loading_dotted_v3",
       qx::test::SourceDir() + "/resources/images/loading_dotted_v3.gif"},
      {"zero delays", L"gif_zero", qx::test::SourceDir() + "/tests/fixtures/uikit/zero_delay.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> expected = GiftextDelays(c.file);
    ASSERT_GT(expected.size(), 1u);
    SSkinGif* skin = PoolGif(c.skin);
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetStates(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(skin->GetFrameDelay(static_cast<int>(i)), expected[i]) << i;
  }
  SIZE sz = PoolGif(L"gs_gif_loading_dotted_v3")->GetSkinSize();
  EXPECT_EQ(sz.cx, 50);
  EXPECT_EQ(sz.cy, 12);
  EXPECT_EQ(PoolGif(L"gs_gif_loading_dotted_v3")->GetFrameDelay(38), -1);
}

TEST_F(GifTest, SingleMissingAndBareNamedSources) {
  SSkinGif* single = PoolGif(L"gif_single");  // src "single": type "gif"
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->GetStates(), 1);
  EXPECT_EQ(single->GetFrameDelay(0), -1);  // fewer than two frames
  SSkinGif* missing = PoolGif(L"gif_missing");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->GetStates(), 0);
  EXPECT_EQ(missing->GetSkinSize().cx, 0);
  EXPECT_TRUE(missing->IsClass(L"skinani"));
  EXPECT_TRUE(missing->IsClass(L"skinobjbase"));
}

TEST_F(GifTest, FramesAdvanceByTheirDelaysAndWrap) {
  struct Case {
    const char* what;
    const char* skin;
    int frames, ticksPerFrame;
  } cases[] = {
      {"38 frames of 4 hundredths", "gs_gif_loading_dotted_v3", 38, 4},
      {"delay 0 counts as 90 ms", "gif_zero", 3, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SHostWnd host;
    SGifPlayer* p = Make(host, std::string("skin='") + c.skin + "'");
    ASSERT_NE(p, nullptr);
    drv::Advance(10 * (c.ticksPerFrame - 1));
    EXPECT_EQ(p->GetCurrentFrame(), 0);
    drv::Advance(10);
    EXPECT_EQ(p->GetCurrentFrame(), 1);
    drv::Advance(10 * c.ticksPerFrame * (c.frames - 2));
    EXPECT_EQ(p->GetCurrentFrame(), c.frames - 1);
    drv::Advance(10 * c.ticksPerFrame);
    EXPECT_EQ(p->GetCurrentFrame(), 0);
    EXPECT_TRUE(WasOnTimeline(host, p));
  }
}

TEST_F(GifTest, ASingleFrameIsDrawnButNeverTicks) {
  SHostWnd host;
  SGifPlayer* p = Make(host, "skin='gif_single'");
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 2, 2), kRed);
  SIZE sz = p->GetDesiredSize(-1, -1);
  EXPECT_EQ(sz.cx, 6);
  EXPECT_EQ(sz.cy, 4);
  EXPECT_FALSE(WasOnTimeline(host, p));
}

TEST_F(GifTest, TheSkinAttributeRefusesUnknownNamesAndIgnoresStillSkins) {
  SHostWnd host;
  SGifPlayer* p = Make(host, "size='20,20' skin='plain'");
  EXPECT_EQ(p->GetAniSkin(), nullptr);
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 5, 5), kWhite);  // nothing of the still skin
  EXPECT_EQ(p->SetAttribute(L"skin", L"no_such_skin", FALSE), E_FAIL);
  EXPECT_EQ(p->SetAttribute(L"skin", L"gif_zero", FALSE), S_FALSE);
  EXPECT_EQ(p->SetAttribute(L"skin", L"plain", FALSE), S_FALSE);
  EXPECT_EQ(p->GetAniSkin(), PoolGif(L"gif_zero"));
  SHostWnd other;
  SGifPlayer* none = Make(other, "skin='gif_missing'");
  SIZE sz = none->GetDesiredSize(-1, -1);
  EXPECT_EQ(sz.cx, 0);
  EXPECT_EQ(sz.cy, 0);
}

TEST_F(GifTest, HidingStopsTheTicksAndShowingRestartsWithAFreshInterval) {
  SHostWnd host;
  SGifPlayer* p = Make(host, "skin='gs_gif_loading_dotted_v3'");
  drv::Advance(60);  // frame 1, 20 ms into it
  p->SetVisible(FALSE);
  EXPECT_FALSE(WasOnTimeline(host, p));
  drv::Advance(500);
  EXPECT_EQ(p->GetCurrentFrame(), 1);
  p->SetVisible(TRUE);
  drv::Advance(30);
  EXPECT_EQ(p->GetCurrentFrame(), 1);  // a whole 40 ms again
  drv::Advance(10);
  EXPECT_EQ(p->GetCurrentFrame(), 2);
}

TEST_F(GifTest, FilesLoadAsGifsAndAnimatedPngsAreNotRegistered) {
  std::ifstream in(qx::test::SourceDir() + "/tests/fixtures/uikit/zero_delay.gif", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HANDLE f = CreateFileW(L"C:\\ani.gif", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(f);
  SHostWnd host;
  SGifPlayer* p = Make(host, "");
  EXPECT_FALSE(p->LoadGifFile(L"C:\\missing.gif"));
  EXPECT_FALSE(p->LoadApngFile(L"C:\\ani.gif"));
  EXPECT_EQ(p->GetAniSkin(), nullptr);
  ASSERT_TRUE(p->LoadGifFile(L"C:\\ani.gif"));
  ASSERT_NE(p->GetAniSkin(), nullptr);
  EXPECT_EQ(p->GetAniSkin()->GetStates(), 3);
  drv::PumpUntilIdle();
  EXPECT_EQ(Rect(p), "0,0,6,4");  // wrap content: laid out again
  drv::Advance(90);
  EXPECT_EQ(p->GetCurrentFrame(), 1);
  // The file's skin is the player's: replacing it releases the only reference.
  CAutoRefPtr<SSkinAni> held = p->GetAniSkin();
  ASSERT_TRUE(p->LoadGifFile(L"C:\\ani.gif"));
  EXPECT_EQ(held->Release(), 0);
  held.Detach();
}

}  // namespace
}  // namespace uikittest
