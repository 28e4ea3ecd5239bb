// Pages drawn into the view's DIB section, probed pixel by pixel at scale 100 and 150; input,
// caret, wheel, cursors and content size.
#include <fstream>
#include <memory>
#include <vector>

#include "qx/draw.h"

#include "qx/testing.h"
#include "wke_test.h"

namespace {

using qx::test::Recorder;
using qx::test::TempMachine;
using qx::test::Wke;

// A machine whose screen runs at `dpi`.
qx::machine::Json Screen(int dpi) {
  return qx::machine::Json::parse(R"({"monitors": [{"width": 1024, "height": 768, "dpi": )" + std::to_string(dpi) +
                                  "}]}");
}

class View : public testing::TestWithParam<int> {
 protected:
  View() : machine_(Screen(96 * GetParam() / 100)) {}
  void SetUp() override {
    ASSERT_TRUE(wke_.Load());
    wke_.wkeEnableHighDPISupport();
    view_ = wke_.wkeCreateWebView();
    ASSERT_NE(view_, nullptr);
    rec_ = std::make_unique<Recorder>(wke_, view_);
    wke_.wkeResize(view_, Px(200), Px(100));
  }
  void TearDown() override {
    rec_.reset();
    wke_.wkeDestroyWebView(view_);
  }

  // View pixels of a CSS length.
  int Px(float css) const { return static_cast<int>(css * GetParam() / 100); }
  void Html(const std::string& html) {
    rec_->Reset();
    wke_.wkeLoadHTML(view_, html.c_str());
    ASSERT_TRUE(rec_->Wait());
    ASSERT_EQ(rec_->lines.back(), "finish ok");
  }
  // The premultiplied pixel at CSS (x, y).
  uint32_t At(float x, float y) {
    HDC dc = wke_.wkeGetViewDC(view_);
    BITMAP bm{};
    GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm);
    const int px = Px(x), py = Px(y);
    if (!bm.bmBits || px >= bm.bmWidth || py >= std::abs(bm.bmHeight)) return 0xDEADBEEF;
    return static_cast<const uint32_t*>(bm.bmBits)[py * bm.bmWidth + px];
  }
  void Mouse(UINT message, float x, float y) { wke_.wkeFireMouseEvent(view_, message, Px(x), Px(y), 0); }
  void Click(float x, float y) {
    Mouse(WM_LBUTTONDOWN, x, y);
    Mouse(WM_LBUTTONUP, x, y);
  }

  TempMachine machine_;
  Wke wke_;
  wkeWebView view_ = nullptr;
  std::unique_ptr<Recorder> rec_;
};

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF008000, kWhite = 0xFFFFFFFF;

TEST_P(View, ProbesShowColoursBoxesCornersAndText) {
  Html(R"(<html><head><style>
      body { margin: 0; background: #ff0000 }
      .box { width: 100px; height: 20px; margin: 0 auto; background-color: rgb(0, 0, 255) }
      #gone { display: none; height: 20px; background: lime }
      .round { width: 40px; height: 40px; border-radius: 20px; background: green }
      p { margin: 0; color: black; font-size: 16px; background: white; width: 80px }
    </style></head><body><div class=box></div><div id=gone></div><div class=round></div><p>WWWW</p></body></html>)");
  struct Probe {
    const char* what;
    float x, y;
    uint32_t pixel;
  } probes[] = {
      {"page background", 2, 2, kRed},
      {"auto margins centre the box", 100, 10, kBlue},
      {"left of the centred box", 45, 10, kRed},
      {"right of the centred box", 155, 10, kRed},
      {"display:none takes no room", 20, 40, kGreen},
      {"rounded corner", 1, 21, kRed},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(At(p.x, p.y), p.pixel);
  }
  // Text draws dark pixels on the white paragraph.
  int dark = 0;
  for (float x = 0; x < 80; x += 1)
    for (float y = 62; y < 76; y += 1) dark += (At(x, y) & 0xFF) < 0x40;
  EXPECT_GT(dark, 5);
  EXPECT_EQ(At(79, 63), kWhite);
}

TEST_P(View, HoverRestylesAndHalfTransparentPixelsArePremultiplied) {
  wke_.wkeSetTransparent(view_, true);
  wkeViewSettings settings{0, 0x00000000};
  wke_.wkeSetViewSettings(view_, &settings);
  Html(R"(<style>body{margin:0} #h{height:30px;background:rgba(255,0,0,0.5)} #h:hover{background:blue}</style>
          <div id=h></div>)");
  const uint32_t half = At(10, 10);
  EXPECT_NEAR(static_cast<int>(half >> 24), 128, 2);
  EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 128, 2);
  EXPECT_EQ(half & 0xFFFF, 0u);
  EXPECT_EQ(At(10, 50), 0u);
  Mouse(WM_MOUSEMOVE, 10, 10);
  EXPECT_EQ(At(10, 10), kBlue);
  Mouse(WM_MOUSELEAVE, 0, 0);
  EXPECT_NEAR(static_cast<int>(At(10, 10) >> 24), 128, 2);
}

TEST_P(View, PicturesDrawScaledIntoTheirBox) {
  uint32_t pixels[4] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
  std::vector<uint8_t> png;
  ASSERT_TRUE(qx::draw::EncodePng(pixels, 2, 2, &png));
  std::ofstream(machine_.Path("drives/C/g.png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  Html(
      "<body style='margin:0;background:red'><img src='file:///C:/g.png' style='width:40px;height:30px'>"
      "<img src='file:///C:/missing.png' width=10 height=10></body>");
  EXPECT_EQ(At(1, 1), 0xFF00FF00u);
  EXPECT_EQ(At(38, 28), 0xFF00FF00u);
  EXPECT_EQ(At(60, 5), kRed);
}

TEST_P(View, ContentSizeIsTheLaidOutExtentInViewPixels) {
  Html("<body style='margin:0'><div style='width:300px;height:400px'></div></body>");
  EXPECT_EQ(wke_.wkeContentsWidth(view_), Px(300));
  EXPECT_EQ(wke_.wkeContentsHeight(view_), Px(400));
  Html("<body style='margin:0'><div style='height:50px'></div></body>");
  EXPECT_EQ(wke_.wkeContentsWidth(view_), Px(200));
  EXPECT_EQ(wke_.wkeContentsHeight(view_), Px(50));
}

TEST_P(View, TheWheelScrollsOnlyATallerDocument) {
  Html(
      "<body style='margin:0'><div style='height:60px;background:red'></div>"
      "<div style='height:1000px;background:blue'></div></body>");
  EXPECT_EQ(At(5, 5), kRed);
  EXPECT_TRUE(wke_.wkeFireMouseWheelEvent(view_, 5, 5, -120, 0));
  EXPECT_EQ(At(5, 10), kBlue);
  Html("<body style='margin:0'><div style='height:50px'></div></body>");
  EXPECT_FALSE(wke_.wkeFireMouseWheelEvent(view_, 5, 5, -120, 0));
}

TEST_P(View, CursorsFollowTheElementUnderTheMouse) {
  Html(
      "<body style='margin:0'><div style='height:20px;cursor:pointer'></div>"
      "<div style='height:20px'><a href='#'>link</a></div><input style='display:block;height:20px'>"
      "<div style='height:20px'></div></body>");
  struct Case {
    const char* what;
    float y;
    int cursor;
  } cases[] = {{"cursor:pointer", 10, WkeCursorInfoHand},
               {"a link", 30, WkeCursorInfoHand},
               {"a text control", 52, WkeCursorInfoIBeam},
               {"plain", 75, WkeCursorInfoPointer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mouse(WM_MOUSEMOVE, 3, c.y);
    EXPECT_EQ(wke_.wkeGetCursorInfoType(view_), c.cursor);
  }
}

TEST_P(View, TypingGoesIntoTheFocusedInputWithItsCaret) {
  Html("<body style='margin:0'><input id=t style='width:150px;height:20px'></body>");
  EXPECT_FALSE(wke_.wkeFireKeyPressEvent(view_, 'a', 0, false));  // no focus yet
  wke_.wkeSetFocus(view_);
  Click(20, 10);
  const wkeRect empty = wke_.wkeGetCaret(view_);
  EXPECT_GT(empty.h, 0);
  EXPECT_TRUE(wke_.wkeFireKeyPressEvent(view_, 'W', 0, false));
  EXPECT_TRUE(wke_.wkeFireKeyPressEvent(view_, 0x4E2D, 0, false));  // a CJK character
  const wkeRect typed = wke_.wkeGetCaret(view_);
  EXPECT_GT(typed.x, empty.x + Px(10));
  EXPECT_TRUE(wke_.wkeFireKeyDownEvent(view_, VK_BACK, 0, false));
  EXPECT_TRUE(wke_.wkeFireKeyDownEvent(view_, VK_BACK, 0, false));
  EXPECT_EQ(wke_.wkeGetCaret(view_).x, empty.x);
  EXPECT_FALSE(wke_.wkeFireKeyDownEvent(view_, VK_TAB, 0, false));  // left to the toolkit
  Click(100, 80);                                                   // outside: the focus goes
  EXPECT_EQ(wke_.wkeGetCaret(view_).h, 0);
  EXPECT_FALSE(wke_.wkeFireKeyDownEvent(view_, 'A', 0, false));
}

TEST_P(View, LinksAskBeforeNavigatingAndHashLinksStay) {
  Html(
      "<body style='margin:0'><div style='height:30px'><a href='file:///C:/next.html'>next</a></div>"
      "<div style='height:30px'><a href='#'>top</a></div></body>");
  rec_->allowNavigation = false;
  rec_->Reset();
  Click(5, 8);
  qx::test::PumpUntil([&] { return !rec_->lines.empty(); }, 2000);
  EXPECT_EQ(rec_->lines, (std::vector<std::string>{"navigate file:///C:/next.html"}));
  rec_->Reset();
  Click(5, 38);
  EXPECT_FALSE(qx::test::PumpUntil([&] { return !rec_->lines.empty(); }, 200));
  rec_->allowNavigation = true;
  Click(5, 8);
  ASSERT_TRUE(rec_->Wait());
  EXPECT_EQ(rec_->lines.front(), "navigate file:///C:/next.html");
  EXPECT_EQ(rec_->lines.back(), "fail file:///C:/next.html");
}

TEST_P(View, DeepAndBadMarkupLoadsAndLaysOut) {
  std::string deep;
  for (int i = 0; i < 1000; ++i) deep += "<div><span><b>";
  deep += "x";
  Html(deep + "<p><table><tr><td>cell</i></b><<<>>&&&#xFFFFFF;<img src=>");
  EXPECT_GT(wke_.wkeContentsHeight(view_), 0);
}

// Hostile pages load, lay out, paint and take input without a crash, and finish. Kept small: this
// runs under the sanitizers too.
TEST(HostilePages, LoadAndFinish) {
  TempMachine machine;
  Wke wke;
  ASSERT_TRUE(wke.Load());
  wkeWebView view = wke.wkeCreateWebView();
  wke.wkeResize(view, 300, 200);
  Recorder rec(wke, view);
  auto repeat = [](const std::string& part, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += part;
    return out;
  };
  struct Case {
    const char* what;
    std::string html;
  } cases[] = {
      {"unclosed tags",
       "<html><head><title>t<style>p{color:red<body><div><p><b><i><ul><li>a<li>b<table><tr><td>c"
       "<select><option>d<textarea>e<a href='#'><button><input value='f"},
      {"10,000-deep blocks", repeat("<div>", 10000) + "deep"},
      {"10,000-deep inline and mixed", repeat("<span><b>", 5000) + "deep" + repeat("<p><i>", 5000) + "x"},
      {"huge attributes", "<div id='" + std::string(1 << 20, 'a') + "' class='" + repeat("c ", 100000) + "' style='" +
                              repeat("color:red;", 50000) + "'>x</div><p " + repeat("a=b ", 10000) + ">y</p>"},
      {"broken CSS",
       "<style>{{{ } ; div { color: ; width: calc(; } @media screen { p { color: red } p:nth-child(2n+ { } :::{}"
       " #{} .a..b{} div > > p{} * { margin: -99999999999px; font-size: 1e30px; width: -1px; border-radius: 1e9px;"
       " line-height: 0; padding: 1e12px; color: rgb(999,-1,x); background: #ggg } /* unclosed</style>"
       "<p style='font-size:-5px;width:1e40%;margin:auto auto auto'>x</p><div style='display:inline-block;width:nan'>"
       "y</div>"},
      {"scripts that throw",
       "<p id=p>x</p><script>throw new Error('thrown')</script><script>null.f()</script>"
       "<script>function r() { r() } r()</script><script>var a = []; for (;;) a.push(new Array(1e5))</script>"
       "<script>document.getElementById('p').innerHTML = '<div>'.repeat(10000)</script>"
       "<script>document.body.addEventListener('load', function () { throw 1 })</script><script>var s = '"},
      {"bytes that are not text", "<p>\xff\xfe\x80 \xed\xa0\x80</p>\x01<\x7f>&#0;&#xD800;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rec.Reset();
    wke.wkeLoadHTML(view, c.html.c_str());
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.lines.back(), "finish ok");
    EXPECT_GE(wke.wkeContentsHeight(view), 0);
    wke.wkeFireMouseEvent(view, WM_MOUSEMOVE, 10, 10, 0);
    wke.wkeFireMouseEvent(view, WM_LBUTTONDOWN, 10, 10, 0);
    wke.wkeFireMouseEvent(view, WM_LBUTTONUP, 10, 10, 0);
    wke.wkeFireMouseWheelEvent(view, 10, 10, -120, 0);
    wke.wkeFireKeyPressEvent(view, 'x', 0, false);
    const int paints = rec.paints;
    EXPECT_TRUE(qx::test::PumpUntil([&] { return rec.paints > paints; }, 5000));
  }
  wke.wkeDestroyWebView(view);
}

INSTANTIATE_TEST_SUITE_P(Scale, View, testing::Values(100, 150),
                         [](const testing::TestParamInfo<int>& info) { return "At" + std::to_string(info.param); });

}  // namespace
