// The tip dialog: its answers, its body of lines and its widths.
#include <gtest/gtest.h>

#include "SPanel.h"
#include "dlgbase_support.h"
#include "uikit/SDlgTipChina.h"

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
    t.EndDialog(1);
  });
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
