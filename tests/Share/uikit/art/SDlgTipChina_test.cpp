// The tip dialog: its answers, its body of lines and its widths.
#include <gtest/gtest.h>

#include "SPanel.h"
#include "dlgbase_support.h"
#include "uikit/SDlgTipChina.h"
#include "uikit/UiText.h"

namespace uikittest {
namespace {

class TipTest : public DlgBaseTest {
 protected:
  // Runs the tip over no owner; inside gets it once its loop runs and must end it.
  static INT_PTR RunTip(SDlgTipChina& tip, const std::function<void(SDlgTipChina&)>& inside) {
    return RunModal(tip, nullptr, [&] { inside(tip); });
  }
  static SWindow* W(SDlgTipChina& tip, const wchar_t* name) { return tip.FindChildByName(name); }
  static int Height(SWindow* w) { return w->GetWindowRect().bottom - w->GetWindowRect().top; }
  static int Width(SWindow* w) { return w->GetWindowRect().right - w->GetWindowRect().left; }
};

TEST_F(TipTest, TheOwnerStackClosesItWith100) {
  SDlgTipChina tip(L"提示", L"确定", L"");
  EXPECT_EQ(RunTip(tip, [](SDlgTipChina& t) { EXPECT_EQ(t.CloseDialog(), 100); }), 100);
}

TEST_F(TipTest, NoLinesShowOneLineOfSpaces) {
  for (bool emptyLines : {false, true}) {
    SCOPED_TRACE(emptyLines ? "only empty lines" : "no lines");
    SDlgTipChina tip(L"t", L"确定", L"");
    if (emptyLines) tip.AddTextLine(L"").AddTextLine(L"");
    RunTip(tip, [](SDlgTipChina& t) {
      SWindow* body = W(t, L"wnd_tip");
      ASSERT_EQ(body->GetChildrenCount(), 1u);
      EXPECT_EQ(body->GetWindow(GSW_FIRSTCHILD)->GetToolTipText(), SStringW(28, L' '));
      t.EndDialog(1);
    });
  }
}

TEST_F(TipTest, AShownLineLimitMakesTheBodyThatManyLinesHigh) {
  SDlgTipChina tip(L"t", L"确定", L"");
  for (int i = 0; i < 10; ++i) tip.AddTextLine(L"line " + std::to_wstring(i));
  tip.SetMaxVisibleLines(3);
  EXPECT_TRUE(tip.HasLineLimit());
  RunTip(tip, [](SDlgTipChina& t) {
    auto* body = sobj_cast<SScrollView>(W(t, L"wnd_tip"));
    ASSERT_NE(body, nullptr);
    SWindow* line = body->GetWindow(GSW_FIRSTCHILD);
    EXPECT_EQ(body->GetChildrenCount(), 10u);
    EXPECT_EQ(Height(body), 3 * Height(line));
    EXPECT_EQ(body->GetViewSize().cy, 10 * Height(line)) << "the other seven lines scroll into view";
    t.EndDialog(1);
  });
}

TEST_F(TipTest, OnlyAnOkTextHidesNoAndAnswersOkOrClose) {
  struct Case {
    const wchar_t* button;
    INT_PTR code;
  } cases[] = {{L"btn_ok", 1}, {L"btn_close", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SDlgTipChina tip(L"错误", L"确认", L"");
    tip.AddTextLine(L"网络异常，请检测网络连接情况。");
    EXPECT_EQ(RunTip(tip,
                     [&](SDlgTipChina& t) {
                       EXPECT_FALSE(W(t, L"btn_no")->IsVisible(TRUE));
                       EXPECT_FALSE(drv::Click(L"btn_no"));
                       EXPECT_TRUE(drv::Click(c.button));
                     }),
              c.code);
  }
}

TEST_F(TipTest, ACallbackThatRefusesKeepsItOpenUntilClosed) {
  struct Case {
    const wchar_t* button;
    bool answer;
    INT_PTR code;
  } cases[] = {{L"btn_no", false, 8}, {L"btn_no", true, 2}, {L"btn_ok", false, 8}, {L"btn_ok", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + (c.answer ? " accepted" : " refused"));
    SDlgTipChina tip(L"提示", L"确定", L"取消");
    tip.AddTextLine(L"检测到新版本，是否关闭软件并更新？");
    int calls = 0;
    auto callback = [&] { return ++calls, c.answer; };
    if (wcscmp(c.button, L"btn_no") == 0)
      tip.SetNoCallback(callback);
    else
      tip.SetOkCallback(callback);
    EXPECT_EQ(RunTip(tip,
                     [&](SDlgTipChina&) {
                       EXPECT_TRUE(drv::Click(c.button));
                       drv::PumpUntilIdle();
                       // A refusal leaves only the close button's 8 to end it.
                       if (!c.answer) {
                         EXPECT_TRUE(drv::Click(L"btn_close"));
                       }
                     }),
              c.code);
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(TipTest, AVeryLongLineIsWrappedInABody800Wide) {
  SDlgTipChina tip(L"t", L"确定", L"");
  const SStringW line(150, L'字');  // about 2,100 pixels on one line
  tip.AddTextLine(line);
  RunTip(tip, [&](SDlgTipChina& t) {
    SWindow* body = W(t, L"wnd_tip");
    SWindow* text = body->GetWindow(GSW_FIRSTCHILD);
    EXPECT_EQ(Width(body), 800);
    EXPECT_LE(Width(text), 800);
    EXPECT_GE(Height(text), 3 * UiText::MeasureTextSize(text, L"字").cy) << "wrapped over three lines";
    EXPECT_EQ(Height(body), Height(text)) << "every line shown";
    EXPECT_GE(WndRect(t.m_hWnd).right - WndRect(t.m_hWnd).left, 800);
    t.EndDialog(1);
  });
}

TEST_F(TipTest, OnAScreenOf144DpiAShortTipIsAtLeast480PlusItsPaddingWide) {
  machine_.Set("monitors", qx::machine::Json::array({{{"width", 1920}, {"height", 1080}, {"dpi", 144}}}));
  SLayoutSize::setDefUnit(SLayoutSize::dp);  // as start-up sets it
  SDlgTipChina tip(L"t", L"确定", L"");
  tip.AddTextLine(L"短");
  int scale = 0, width = 0, padding = 0;
  RunTip(tip, [&](SDlgTipChina& t) {
    scale = t.GetScale();
    RECT rc = WndRect(t.m_hWnd);
    RECT pad = t.GetStyle().GetPadding(scale);
    width = rc.right - rc.left, padding = pad.left + pad.right;
    t.EndDialog(1);
  });
  SLayoutSize::setDefUnit(SLayoutSize::px);
  EXPECT_EQ(scale, 150);
  EXPECT_GT(padding, 14);
  EXPECT_GE(width, 480 + padding);
}

// A tip never leaves its monitor's work area: a line wider than it wraps at the width it leaves,
// and a body taller than it scrolls in the height it leaves.
TEST_F(TipTest, ATipLargerThanTheWorkAreaWrapsAndScrollsInsideIt) {
  struct Case {
    const char* what;
    int width, height, dpi;
    size_t characters;
    bool scrolls;
  } const cases[] = {{"wider at 200 %", 1024, 768, 192, 150, false}, {"taller at 100 %", 480, 360, 96, 400, true}};
  SLayoutSize::setDefUnit(SLayoutSize::dp);  // as start-up sets it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine_.Set("monitors", qx::machine::Json::array({{{"width", c.width}, {"height", c.height}, {"dpi", c.dpi}}}));
    SDlgTipChina tip(L"t", L"确定", L"取消");
    tip.AddTextLine(SStringW(c.characters, L'字'));
    RunTip(tip, [&](SDlgTipChina& t) {
      RECT rc = WndRect(t.m_hWnd);
      EXPECT_GE(rc.left, 0);
      EXPECT_GE(rc.top, 0);
      EXPECT_LE(rc.right, c.width);
      EXPECT_LE(rc.bottom, c.height - 40);  // above the task bar
      auto* body = sobj_cast<SScrollView>(W(t, L"wnd_tip"));
      ASSERT_NE(body, nullptr);
      SWindow* text = body->GetWindow(GSW_FIRSTCHILD);
      EXPECT_LE(Width(text), Width(body));
      EXPECT_GE(Height(text), 3 * UiText::MeasureTextSize(text, L"字").cy) << "wrapped";
      if (c.scrolls)
        EXPECT_GT(body->GetViewSize().cy, Height(body));
      else
        EXPECT_EQ(Height(body), Height(text)) << "every line shown";
      t.EndDialog(1);
    });
  }
  SLayoutSize::setDefUnit(SLayoutSize::px);
}

TEST_F(TipTest, AShortTipIsAtLeast320ScaledWideAndARebuildKeepsOneCopyOfEachLine) {
  SDlgTipChina tip(L"t", L"确定", L"");
  tip.AddTextLine(L"短").AddTextLine(L"行");
  RunTip(tip, [](SDlgTipChina& t) {
    RECT rc = WndRect(t.m_hWnd);
    EXPECT_GE(rc.right - rc.left, 320 + 14);
    t.SetLayoutOption(0);
    EXPECT_EQ(W(t, L"wnd_tip")->GetChildrenCount(), 2u);
    t.EndDialog(1);
  });
}

}  // namespace
}  // namespace uikittest
