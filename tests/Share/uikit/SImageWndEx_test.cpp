// The asynchronous image control on a headless host: loads by attribute, the picture's message
// to the host and on to the control, retries against the server's request log, and teardown.
#include "uikit/SImageWndEx.h"

#include <functional>

#include "host_files.h"
#include "uikit/ImageUtil.h"
#include "thread_wait.h"
#include "uikit_support.h"

namespace uikittest {
namespace {

namespace drv = SOUI::testing;

// The control's settings as the attribute handler left them.
struct Probe : SImageWndEx {
  using SImageWndEx::changeLoad_;
  using SImageWndEx::connectTimeoutMs_;
  using SImageWndEx::keepSkinRatio_;
  using SImageWndEx::receiveTimeoutMs_;
  using SImageWndEx::retries_;
  using SImageWndEx::sendTimeoutMs_;
  using SImageWndEx::shape_;
  using SImageWndEx::wndShapeChange_;
};

class ImageWndTest : public UiKitTest {
 protected:
  SImageWndEx* Img(ImageHost& host) { return host.FindChildByName2<SImageWndEx>(L"img"); }
  static void Set(SImageWndEx* img, const wchar_t* name, const std::string& value) {
    img->SetAttribute(name, qx::utf8::Decode(value), FALSE);
  }
  // Pumps until the host has had n picture messages.
  static bool LoadedTimes(ImageHost& host, int n) {
    return drv::WaitFor([&] { return host.loaded >= n; }, 20000);
  }
};

TEST_F(ImageWndTest, AttributesTakeTheirValuesAndRefuseOthersWholly) {
  Probe img;
  struct Case {
    const char* what;
    const wchar_t* name;
    const wchar_t* value;
    HRESULT hr;
  } cases[] = {
      {"hex time-out", L"url_toconn", L"0x1000", S_FALSE},  {"decimal time-out", L"URL_TOSEND", L"1500", S_FALSE},
      {"receive time-out", L"url_torecv", L"700", S_FALSE}, {"retries", L"url_retries", L"2", S_FALSE},
      {"change load", L"url_changeLoad", L"1", S_OK},       {"keep ratio", L"keepSkinRatio", L"FALSE", S_OK},
      {"shape change", L"wndShapeChange", L"yes", S_OK},    {"circle", L"shape", L"circle", S_OK},
      {"Circle is refused", L"shape", L"Circle", E_FAIL},   {"high filter", L"filter", L"high", S_OK},
      {"High is refused", L"filter", L"High", E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(img.SetAttribute(c.name, c.value, FALSE), c.hr);
  }
  EXPECT_EQ(img.connectTimeoutMs_, 4096);
  EXPECT_EQ(img.sendTimeoutMs_, 1500);
  EXPECT_EQ(img.receiveTimeoutMs_, 700);
  EXPECT_EQ(img.retries_, 2);
  EXPECT_TRUE(img.changeLoad_);
  EXPECT_FALSE(img.keepSkinRatio_);
  EXPECT_TRUE(img.wndShapeChange_);
  EXPECT_EQ(img.shape_, int(CASyncBitmap::kCircle));
  EXPECT_EQ(img.GetFilter(), 3);
  EXPECT_TRUE(img.IsClass(L"imgex"));
  EXPECT_TRUE(img.IsClass(L"img"));
}

TEST_F(ImageWndTest, APictureArrivesPostedToTheHostAndIsPaintedOverThePlaceholder) {
  TrustServer();
  ImageHost host;
  Show(host, "");
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 32, 32), 0xFFFF0000u);  // the placeholder
  Set(Img(host), L"url", Url("first=1"));
  ASSERT_TRUE(LoadedTimes(host, 1));
  EXPECT_EQ(host.delivered, 1);
  drv::PumpUntilIdle();
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 32, 32), 0xFF2F97FFu);
  // The server logs a request after answering it.
  qx::test::Until([] { return Requests("first=1") >= 1; });
  EXPECT_EQ(Requests("first=1"), 1u);
  EXPECT_TRUE(Img(host)->GetHolder()->TestState(1));

  // An empty URL shows the placeholder again at once, before any task ran.
  Set(Img(host), L"url", "");
  EXPECT_FALSE(Img(host)->GetHolder()->GetBitmap());
  drv::PumpUntilIdle();
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 32, 32), 0xFFFF0000u);
}

TEST_F(ImageWndTest, ACircleCutShowsTheBackgroundInTheCorners) {
  hostfs::Put("drives/C/img/a.png", avatar_);
  ImageHost host;
  Show(host, "shape='circle'");
  Set(Img(host), L"url", "FILE:///C:/img/a.png");
  ASSERT_TRUE(LoadedTimes(host, 1));
  drv::PumpUntilIdle();
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 32, 32), 0xFF2F97FFu);
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 1, 1), 0xFFFF0000u);  // the placeholder shows through
}

TEST_F(ImageWndTest, KeepSkinRatioCentresTheSkinInABoxOfItsProportionsAndAFittingOneAtItsOwnSize) {
  struct Case {
    const char* what;
    int w, h;
    const char* keep;
    std::vector<std::pair<POINT, bool>> probes;  // inside the skin's box or not
  } cases[] = {
      {"fits: own size, centred",
       20,
       10,
       "1",
       {{{22, 27}, true},
        {{41, 36}, true},
        {{21, 32}, false},
        {{42, 32}, false},
        {{32, 26}, false},
        {{32, 37}, false}}},
      {"too wide", 128, 64, "1", {{{0, 16}, true}, {{63, 47}, true}, {{32, 15}, false}, {{32, 48}, false}}},
      {"too tall", 32, 128, "1", {{{24, 0}, true}, {{39, 63}, true}, {{23, 32}, false}, {{40, 32}, false}}},
      {"stretched without", 20, 10, "0", {{{0, 0}, true}, {{63, 63}, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageHost host;
    Show(host, std::string("keepSkinRatio='") + c.keep + "'");
    std::vector<uint32_t> green(size_t(c.w) * size_t(c.h), 0xFF00FF00u);
    CAutoRefPtr<SSkinImgList> skin;
    skin.Attach(new SSkinImgList);
    skin->SetImage(ImageUtil::BitmapFromPixels(green.data(), c.w, c.h));
    Img(host)->SetSkin(skin);
    drv::PumpUntilIdle();
    for (const auto& [at, inside] : c.probes)
      EXPECT_EQ(drv::Pixel(host.m_hWnd, at.x, at.y), inside ? 0xFF00FF00u : 0xFFFF0000u) << at.x << "," << at.y;
    host.DestroyWindow();
  }
}

TEST_F(ImageWndTest, AnErrorPageIsRetriedOnBothPathsAndNothingIsPosted) {
  TrustServer();
  ImageHost host;
  Show(host, "url_retries='2'");
  Set(Img(host), L"url", Url("status=404"));
  // Two attempts, each by libcurl and then by WinINet.
  qx::test::Until([] { return Requests("status=404") >= 4; });
  host.DestroyChild(Img(host));  // waits for the task's end
  drv::PumpUntilIdle();
  EXPECT_EQ(Requests("status=404"), 4u);
  EXPECT_EQ(host.loaded, 0);
}

TEST_F(ImageWndTest, AUrlSetAgainOrAScaleChangeReloadsUnlessTheUrlMustChange) {
  TrustServer();
  const auto setAgain = [](ImageHost& host) {
    Set(host.FindChildByName2<SImageWndEx>(L"img"), L"url", Url("again=1"));
  };
  const auto rescale = [](ImageHost& host) { host.SSendMessage(UM_SETSCALE, 150); };
  struct Case {
    const char* what;
    std::string attributes, query;
    std::function<void(ImageHost&)> again;
    size_t requests;
  } cases[] = {
      {"the same URL", "", "again=1", setAgain, 2},
      {"the same URL with change load", "url_changeLoad='1'", "again=1", setAgain, 1},
      {"a scale change", "", "scale=1", rescale, 2},
      {"a scale change with change load", "url_changeLoad='1'", "scale=2", rescale, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t before = Requests(c.query);
    ImageHost host;
    Show(host, c.attributes);
    Set(Img(host), L"url", Url(c.query));
    c.again(host);
    ASSERT_TRUE(LoadedTimes(host, int(c.requests)));
    host.DestroyChild(Img(host));  // waits for the tasks
    EXPECT_EQ(Requests(c.query) - before, c.requests);
    host.DestroyWindow();
  }
}

TEST_F(ImageWndTest, NoRetriesMeansNoAttempt) {
  TrustServer();
  ImageHost host;
  Show(host, "url_retries='0'");
  Set(Img(host), L"url", Url("none=1"));
  host.DestroyChild(Img(host));
  drv::PumpUntilIdle();
  EXPECT_EQ(Requests("none=1"), 0u);
  EXPECT_EQ(host.loaded, 0);
}

TEST_F(ImageWndTest, WhileTheServerHoldsTheReplyTheWindowAnswersAndADestroyedControlPostsNothing) {
  TrustServer();
  ImageHost host;
  Show(host, "");
  Set(Img(host), L"url", Url("delay_ms=1500"));
  qx::test::Until([] { return ConnectionsTo(server_->url()) > 0; });
  drv::Events().clear();
  drv::RecordEvents(true);
  ASSERT_TRUE(drv::Click(L"btn"));
  drv::PumpUntilIdle();
  drv::RecordEvents(false);
  ASSERT_FALSE(drv::Events().empty());
  EXPECT_EQ(drv::Events().front().first, L"btn");
  EXPECT_EQ(host.loaded, 0);     // the reply is still held
  host.DestroyChild(Img(host));  // waits for the transfer, which then counts for nothing
  drv::PumpUntilIdle();
  EXPECT_EQ(host.loaded, 0);
  qx::test::Until([] { return Requests("delay_ms=1500") >= 1; });
  EXPECT_EQ(Requests("delay_ms=1500"), 1u);
}

TEST_F(ImageWndTest, TheMessageReachesOnlyALiveControlOfTheHost) {
  ImageHost host, other;
  Show(host, "");
  Show(other, "");
  SImageWndEx* img = Img(host);
  EXPECT_TRUE(SImageWndEx::RouteImageLoaded(&host, reinterpret_cast<LPARAM>(img)));
  EXPECT_FALSE(SImageWndEx::RouteImageLoaded(&other, reinterpret_cast<LPARAM>(img)));
  host.DestroyChild(img);
  EXPECT_FALSE(SImageWndEx::RouteImageLoaded(&host, reinterpret_cast<LPARAM>(img)));
  EXPECT_FALSE(SImageWndEx::RouteImageLoaded(&host, 0));
}

}  // namespace
}  // namespace uikittest
