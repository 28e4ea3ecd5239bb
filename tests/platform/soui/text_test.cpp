// Text: DrawText's rules, measuring, the UI face and our fontconfig file.
#include <cstdlib>

#include "draw_support.h"
#include "test_paths.h"

namespace {

using namespace drawtest;

SIZE Measure(IRenderTarget* rt, const wchar_t* text) {
  SIZE sz{};
  rt->MeasureText(text, -1, &sz);
  return sz;
}

TEST(Text, CalcRectIsWidestLineByLineCountAndDrawsNothing) {
  Factory f;
  auto rt = f.Target(300, 100);
  rt->SelectObject(f.Font(14));
  SIZE a = Measure(rt, L"a"), longer = Measure(rt, L"longer line");
  RECT rc{10, 20, 1000, 1000};
  int h = rt->DrawText(L"a\nlonger line", -1, &rc, DT_CALCRECT);
  EXPECT_EQ(rc.right, 10 + std::max(a.cx, longer.cx));
  EXPECT_EQ(rc.bottom, 20 + 2 * longer.cy);
  EXPECT_EQ(h, 2 * longer.cy);
  EXPECT_EQ(Ink(rt, kWhite).right, 0);
  rt->SetLineSpacing(5);
  RECT spaced{0, 0, 1000, 1000};
  rt->DrawText(L"a\nb", -1, &spaced, DT_CALCRECT);
  EXPECT_EQ(spaced.bottom, 2 * longer.cy + 5);
}

TEST(Text, WordBreakWrapsOnlyWhenAsked) {
  Factory f;
  auto rt = f.Target(10, 10);
  rt->SelectObject(f.Font(14));
  SIZE line = Measure(rt, L"one");
  const wchar_t* text = L"one two three four five six seven";
  RECT wrapped{0, 0, 80, 1000}, single{0, 0, 80, 1000};
  rt->DrawText(text, -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
  rt->DrawText(text, -1, &single, DT_CALCRECT);
  EXPECT_GT(wrapped.bottom, 2 * line.cy);
  EXPECT_LE(wrapped.right, 80);
  EXPECT_EQ(single.bottom, line.cy);
  EXPECT_GT(single.right, 80);
}

TEST(Text, SingleLineCentredInk) {
  Factory f;
  auto rt = f.Target(200, 40);
  rt->SelectObject(f.Font(20));
  int lh = Measure(rt, L"H").cy;
  RECT rc{0, 0, 200, 40};
  rt->DrawText(L"H", -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT ink = Ink(rt, kWhite);
  ASSERT_GT(ink.right, 0);
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 100.0, 1.0);
  int top = (40 - lh) / 2;
  EXPECT_GE(ink.top, top);
  EXPECT_LE(ink.bottom, top + lh);
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 20.0, lh / 4.0);
}

TEST(Text, EndEllipsisNeverPassesTheRightEdge) {
  Factory f;
  for (UINT extra : {UINT(DT_SINGLELINE), UINT(DT_WORDBREAK)}) {
    auto rt = f.Target(200, 100);
    rt->SelectObject(f.Font(14));
    int lh = Measure(rt, L"x").cy;
    RECT rc{0, 0, 60, 2 * lh};
    rt->DrawText(L"A long text that never fits in sixty pixels at all", -1, &rc, DT_END_ELLIPSIS | DT_NOCLIP | extra);
    RECT ink = Ink(rt, kWhite);
    EXPECT_GT(ink.right, 0);
    EXPECT_LE(ink.right, 60) << extra;
    EXPECT_LE(ink.bottom, 2 * lh) << extra;
  }
}

TEST(Text, UiFaceIsWenQuanYiAndHasTheChineseGlyphs) {
  LOGFONTW lf = qx::draw::DefaultFont();
  EXPECT_EQ(qx::draw::ResolvedFamily(lf), "WenQuanYi Micro Hei");
  EXPECT_TRUE(qx::draw::HasAllGlyphs(lf, L"栖云重装助手 一键重装系统 U盘启动重装 装机应用"));
  EXPECT_TRUE(qx::draw::HasAllGlyphs(lf, L"Windows 10 0123"));
  // Independent: fontconfig's own tool reads our file the same way.
  setenv("FONTCONFIG_FILE", (qx::test::SourceDir() + "/platform/soui/fonts/fonts.conf").c_str(), 1);
  ExecResult r = Exec({"fc-match", "微软雅黑"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("WenQuanYi Micro Hei"), std::string::npos) << r.out;
}

TEST(Text, SizesGrowBoldIsWiderAmpersandIsLiteral) {
  Factory f;
  auto rt = f.Target(10, 10);
  SIZE prev{0, 0};
  for (int px : {12, 14, 20}) {
    rt->SelectObject(f.Font(px));
    SIZE s = Measure(rt, L"Windows 10 栖云重装助手");
    EXPECT_GT(s.cx, prev.cx) << px;
    EXPECT_GT(s.cy, prev.cy) << px;
    prev = s;
  }
  rt->SelectObject(f.Font(14));
  SIZE normal = Measure(rt, L"Bold text");
  SIZE amp = Measure(rt, L"&x"), x = Measure(rt, L"x");
  EXPECT_GT(amp.cx, x.cx);
  RECT rc{0, 0, 1000, 1000};
  rt->DrawText(L"&x", -1, &rc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(rc.right, amp.cx);
  rt->SelectObject(f.Font(14, true));
  EXPECT_GT(Measure(rt, L"Bold text").cx, normal.cx);
}

TEST(Text, LogfontHeights) {
  LOGFONTW lf = qx::draw::DefaultFont();
  lf.lfHeight = 0;
  EXPECT_EQ(qx::draw::EmSizePx(lf), 12);
  lf.lfHeight = -18;
  EXPECT_EQ(qx::draw::EmSizePx(lf), 18);
  lf.lfHeight = 24;  // a cell height
  EXPECT_NEAR(qx::draw::LineHeight(lf), 24, 1);
  EXPECT_LT(qx::draw::EmSizePx(lf), 24);
}

}  // namespace
