// Layout as a browser does it, read back through the page's own getBoundingClientRect and
// getComputedStyle (the figures are Chromium's for the same markup and fonts): inline margins,
// margins that collapse, buttons sized by their border box, inline boxes as tall as their font
// (empty ones too), inline blocks on their last line's baseline and as wide as their text, lines
// as tall as their block's line height, computed text-align; then what only the pixels show: a
// button's label in its middle, the placeholder of an empty field and the numbers and bullets of
// lists. All at 100 % and at 150 % in high-DPI mode, where the figures in CSS pixels stay the same.
#include <cmath>
#include <memory>
#include <string>

#include "qx/testing.h"
#include "wke_test.h"

namespace {

using qx::test::Recorder;
using qx::test::TempMachine;
using qx::test::Wke;

// A machine whose one monitor runs at `dpi`.
qx::machine::Json Monitor(int dpi) {
  return {{"monitors", {{{"width", 1024}, {"height", 768}, {"dpi", dpi}, {"primary", true}}}}};
}

// At the screen scale in percent, in high-DPI mode: CSS pixels are scale / 100 view pixels.
class Layout : public testing::TestWithParam<int> {
 protected:
  Layout() : machine_(Monitor(96 * GetParam() / 100)) {}
  void SetUp() override {
    ASSERT_TRUE(wke_.Load());
    wke_.wkeEnableHighDPISupport();
    view_ = wke_.wkeCreateWebView();
    ASSERT_NE(view_, nullptr);
    rec_ = std::make_unique<Recorder>(wke_, view_);
    wke_.wkeResize(view_, 400 * GetParam() / 100, 300 * GetParam() / 100);
  }
  void TearDown() override {
    rec_.reset();
    wke_.wkeDestroyWebView(view_);
  }
  void Html(const std::string& html) {
    rec_->Reset();
    wke_.wkeLoadHTML(view_, ("<body style='margin:0;font-family:Microsoft YaHei;font-size:14px;line-height:20px'>" +
                             html + "</body>")
                                .c_str());
    ASSERT_TRUE(rec_->Wait());
    ASSERT_EQ(rec_->lines.back(), "finish ok");
  }
  std::string Js(const std::string& script) {
    return wke_.jsToTempString(wke_.wkeGlobalExec(view_), wke_.wkeRunJS(view_, script.c_str()));
  }
  // "x y w h" of the element's border box in CSS pixels, each rounded to a whole pixel.
  std::string Box(const std::string& id) {
    return Js("(function(){var r=document.getElementById('" + id +
              "').getBoundingClientRect();return [r.left,r.top,r.width,r.height].map(Math.round).join(' ');})()");
  }
  // The premultiplied pixel at view pixel (x, y).
  uint32_t At(int x, int y) {
    HDC dc = wke_.wkeGetViewDC(view_);
    BITMAP bm{};
    GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm);
    return static_cast<const uint32_t*>(bm.bmBits)[y * bm.bmWidth + x];
  }
  // The box of the pixels darker than `below` in each channel inside the CSS rectangle [x0, x1) x
  // [y0, y1), in CSS pixels rounded outwards; empty (right <= left) when there are none.
  RECT Ink(int x0, int y0, int x1, int y1, uint32_t below = 0xC0) {
    const int k = GetParam();
    RECT ink{x1 * k / 100, y1 * k / 100, x0 * k / 100, y0 * k / 100};
    for (int y = y0 * k / 100; y < y1 * k / 100; ++y)
      for (int x = x0 * k / 100; x < x1 * k / 100; ++x) {
        uint32_t p = At(x, y);
        if ((p & 0xFF) >= below || ((p >> 8) & 0xFF) >= below || ((p >> 16) & 0xFF) >= below) continue;
        ink = {std::min<LONG>(ink.left, x), std::min<LONG>(ink.top, y), std::max<LONG>(ink.right, x + 1),
               std::max<LONG>(ink.bottom, y + 1)};
      }
    return {ink.left * 100 / k, ink.top * 100 / k, (ink.right * 100 + k - 1) / k, (ink.bottom * 100 + k - 1) / k};
  }
  static bool Empty(const RECT& r) { return r.right <= r.left; }

  TempMachine machine_;
  Wke wke_;
  wkeWebView view_ = nullptr;
  std::unique_ptr<Recorder> rec_;
};

TEST_P(Layout, BoxesAndAlignmentsAreTheBrowsers) {
  struct Case {
    const char* what;
    const char* html;
    const char* id;
    const char* box;
  } cases[] = {
      {"an inline margin keeps the next link away",
       "<div><a id=a style='margin:0 16px 0 0'>注册账号</a><a id=b>QQ登录</a></div>", "b", "72 2 49 16"},
      {"inline padding and border widen the box and stand out of the line",
       "<div><span id=a style='padding:0 5px;border:1px solid'>中文</span></div>", "a", "0 1 40 18"},
      {"an inline box is as tall as its font, about the baseline",
       "<div style='line-height:40px'><span id=a style='font-size:15px'>标题</span></div>", "a", "0 11 30 18"},
      {"an inline block stands on its last line's baseline, not on its bottom",
       "<div id=a>一<span style='display:inline-block;padding:8px'>二</span></div>", "a", "0 0 400 36"},
      {"an empty inline block stands on the baseline of the line",
       "<div style='line-height:40px'><span style='display:inline-block'>一键</span><span id=a "
       "style='display:inline-block'></span></div>",
       "a", "28 25 0 0"},
      {"an empty inline box keeps its place in the line and its font's height",
       "<div><span style='display:inline-block;width:96px;height:24px;line-height:24px'>立即</span><span id=a "
       "style='font-size:12px'></span></div>",
       "a", "96 6 0 14"},
      {"a line of inline blocks alone keeps its block's line height",
       "<div style='line-height:28px'><span id=a style='display:inline-block;height:24px;line-height:24px'>立即</span>"
       "</div>",
       "a", "0 2 28 24"},
      {"an inline block's left margin stands before it",
       "<div><span id=a style='display:inline-block;margin:0 0 0 8px;width:20px'>x</span><span>y</span></div>", "a",
       "8 0 20 20"},
      {"an inline block is as wide as its text to a 64th of a pixel",
       "<div><span style='display:inline-block'>U盘U盘U盘U盘</span><span id=a>x</span></div>", "a", "95 2 7 16"},
      {"glyphs keep their fractional advances", "<div style='font-size:12px'><span id=a>726718092</span></div>", "a",
       "0 3 59 14"},
      {"a paragraph's bottom margin and a list's top margin make one gap",
       "<p style='margin:0 0 10px'>一</p><ol id=a style='margin:14px 0'><li>二</li></ol>", "a", "0 34 400 20"},
      {"the last item's margin leaves through its list's bottom",
       "<ul id=a style='margin:0'><li style='margin:0 0 6px'>一</li><li style='margin:0 0 6px'>二</li></ul>", "a",
       "0 0 400 46"},
      {"a child's margins go outside its parent",
       "<div id=a style='margin-top:5px'><p style='margin:12px 0'>一</p></div>", "a", "0 12 400 20"},
      {"padding keeps a child's margin inside", "<div id=a style='padding:1px 0'><p style='margin:12px 0'>一</p></div>",
       "a", "0 0 400 46"},
      {"a button's width and height include its padding and border",
       "<button id=a style='width:96px;height:32px;border:1px solid'>关闭</button>", "a", "0 0 96 32"},
      {"box-sizing makes any block's size its border box",
       "<div id=a style='box-sizing:border-box;width:100px;height:50px;padding:10px;border:2px solid'></div>", "a",
       "0 0 100 50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Html(c.html);
    EXPECT_EQ(Box(c.id), c.box);
  }
}

TEST_P(Layout, ComputedTextAlignIsStartUntilSetAndCentredInButtons) {
  Html("<div id=p><span id=s>x</span></div><div id=r style='text-align:right'><button id=b>x</button></div>");
  EXPECT_EQ(Js("['p','s','r','b'].map(function(id){return getComputedStyle(document.getElementById(id)).textAlign})"
               ".join(' ')"),
            "start start right center");
}

TEST_P(Layout, AButtonsLabelSitsInItsMiddle) {
  Html("<button style='width:200px;height:60px;padding:0;border:0;background:#fff;color:#000'>中中中</button>");
  const RECT ink = Ink(0, 0, 200, 60);
  ASSERT_FALSE(Empty(ink));
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 100, 2);
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 30, 3);
}

TEST_P(Layout, AnEmptyFieldShowsItsPlaceholderInGreyUntilTypedInto) {
  Html("<input id=f placeholder='请输入手机号' style='width:200px;height:30px;border:0;padding:0 8px'>");
  const RECT hint = Ink(0, 0, 216, 30, 0x90);
  ASSERT_FALSE(Empty(hint));
  EXPECT_GE(hint.left, 8);
  EXPECT_TRUE(Empty(Ink(0, 0, 216, 30, 0x60))) << "the placeholder is grey, not black";
  Js("document.getElementById('f').value = 'x'");
  EXPECT_TRUE(Empty(Ink(30, 0, 216, 30, 0xF0)));
}

TEST_P(Layout, ListItemsShowTheirNumbersAndBulletsBeforeTheirText) {
  Html("<ol style='margin:0'><li>一</li><li>二</li></ol><ul style='margin:0'><li>三</li></ul>");
  // Each item's marker stands in its list's 40-pixel padding, ending a space before the text.
  RECT markers[3];
  for (int line = 0; line < 3; ++line) {
    SCOPED_TRACE(line);
    markers[line] = Ink(0, line * 20, 40, line * 20 + 20);
    ASSERT_FALSE(Empty(markers[line]));
    EXPECT_GT(markers[line].left, 15);
    EXPECT_LT(markers[line].right, 38);
    EXPECT_FALSE(Empty(Ink(40, line * 20, 60, line * 20 + 20)));
  }
  // "1." and "2." are two characters, the bullet one.
  EXPECT_GT(markers[0].right - markers[0].left, markers[2].right - markers[2].left);
  EXPECT_GT(markers[1].right - markers[1].left, markers[2].right - markers[2].left);
}

INSTANTIATE_TEST_SUITE_P(Scale, Layout, testing::Values(100, 150),
                         [](const testing::TestParamInfo<int>& info) { return "At" + std::to_string(info.param); });

}  // namespace
