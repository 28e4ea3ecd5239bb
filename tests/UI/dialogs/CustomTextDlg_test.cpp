// The custom text box on the headless toolkit: the box widens to its widest line, the labels
// show or hide the buttons, the text keeps every line with its line feed, and the spacing and
// position the caller sets.
#include "CustomTextDlg.h"

#include <gtest/gtest.h>

#include "art_support.h"
#include "qx/utf8.h"
#include "uikit/UiText.h"

namespace uikittest {
namespace {

class CustomTextDlgTest : public UiKitTest {
 protected:
  static SWindow* W(const wchar_t* name) { return drv::Find(name); }
  static int Width(const wchar_t* name) {
    RECT rc = W(name)->GetWindowRect();
    return rc.right - rc.left;
  }
  static int Height(const wchar_t* name) {
    RECT rc = W(name)->GetWindowRect();
    return rc.bottom - rc.top;
  }
  static bool Shown(const wchar_t* name) { return W(name)->IsVisible(TRUE) != FALSE; }
  // Runs the box over no owner: `inside` in its loop, then `leave` is clicked.
  static INT_PTR Run(CustomTextDlg& dlg, const std::function<void()>& inside, const wchar_t* leave = L"btn_close") {
    INT_PTR code = -1;
    drv::RunSteps({[&] { code = dlg.DoModal(nullptr); },
                   [&] {
                     drv::PumpUntilIdle();
                     inside();
                     if (drv::Click(leave)) return;
                     ADD_FAILURE() << "no visible " << qx::utf8::Encode(leave);
                     dlg.GetDialog()->EndDialog(-2);
                   }});
    drv::PumpUntilIdle();
    EXPECT_FALSE(drv::StepsPending());
    return code;
  }
  // The widest line's width as the box's text draws it: measured in a box that surely fits it.
  static int MeasuredWidth(const std::wstring& line) {
    CustomTextDlg probe(L"t", L"确定", L"", 900, 204);
    probe.AddLine(line);
    int width = 0;
    Run(probe, [&] { width = UiText::MeasureTextSize(W(L"text_content"), (line + L"\n").c_str()).cx; });
    return width;
  }
};

// A line 300 wide in a 320 box widens it to 350 (shadow 360); one 200 wide keeps 320: the box is
// never narrower than its widest line and 50.
TEST_F(CustomTextDlgTest, TheBoxWidensToItsWidestLineAndFifty) {
  const std::wstring shortLine = L"短";
  const std::wstring longLine = L"这一行比别的行都要长得多，所以由它决定宽度";
  const int wide = MeasuredWidth(longLine);
  ASSERT_GT(wide, 100);
  struct Case {
    const char* what;
    int width;
    int want;
  } cases[] = {
      {"narrower than the line and 50: widened", wide + 20, wide + 50},
      {"exactly the line and 50: kept", wide + 50, wide + 50},
      {"wider: kept", wide + 120, wide + 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CustomTextDlg dlg(L"标题", L"确定", L"取消", c.width, 204);
    dlg.AddLine(shortLine);
    dlg.AddLine(longLine);
    dlg.AddLine(shortLine);
    Run(dlg, [&] {
      EXPECT_EQ(Width(L"dlg_main"), c.want);
      EXPECT_EQ(Height(L"dlg_main"), 204);
      EXPECT_EQ(Width(L"wnd_shadow"), c.want + 10);
      EXPECT_EQ(Height(L"wnd_shadow"), 214);
    });
    EXPECT_EQ(dlg.GetWidth(), c.want);
  }
}

TEST_F(CustomTextDlgTest, AnEmptyLabelHidesItsButtonAndTheCloseButtonEndsWithEight) {
  struct Case {
    const char* what;
    const wchar_t *confirm, *cancel;
    bool confirmShown, cancelShown;
    const wchar_t* leave;
    INT_PTR code;
  } cases[] = {
      {"both", L"清理", L"取消", true, true, L"btn_confirm", 1},
      {"both, cancelled", L"确定", L"取消", true, true, L"btn_cancel", 2},
      {"no cancel label: one button", L"好的", L"", true, false, L"btn_close", 8},
      {"no confirm label", L"", L"确定", false, true, L"btn_cancel", 2},
      {"no labels: only the close button", L"", L"", false, false, L"btn_close", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CustomTextDlg dlg(L"标题", c.confirm, c.cancel, 320, 194);
    dlg.AddLine(L"正在重装系统，请稍候");
    INT_PTR code = Run(
        dlg,
        [&] {
          EXPECT_EQ(Shown(L"btn_confirm"), c.confirmShown);
          EXPECT_EQ(Shown(L"btn_cancel"), c.cancelShown);
          EXPECT_EQ(W(L"btn_confirm")->GetWindowText(), c.confirm);
          EXPECT_EQ(W(L"btn_cancel")->GetWindowText(), c.cancel);
          EXPECT_TRUE(Shown(L"btn_close"));
          EXPECT_EQ(W(L"text_title")->GetWindowText(), L"提示") << "the layout's title, not the caller's";
        },
        c.leave);
    EXPECT_EQ(code, c.code);
  }
}

TEST_F(CustomTextDlgTest, TheTextKeepsEveryLineAndItsSpacingAndPlace) {
  struct Case {
    const char* what;
    std::vector<std::wstring> lines;
    int interHeight, top;  // -1: not set
    std::wstring text;
    int wantInter, wantTop;
  } cases[] = {
      {"an empty line between two", {L"甲", L"", L"乙"}, -1, -1, L"甲\n\n乙\n", 5, 36},
      {"a line that holds a line feed", {L"甲\n乙"}, -1, -1, L"甲\n乙\n", 5, 36},
      {"no line at all", {}, -1, -1, L"", 5, 36},
      {"tighter lines", {L"甲", L"乙"}, 2, -1, L"甲\n乙\n", 2, 36},
      {"lower text, as the close confirmation", {L"甲"}, 5, 53, L"甲\n", 5, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CustomTextDlg dlg(L"标题", L"确定", L"取消", 320, 232);
    if (c.interHeight >= 0) dlg.SetInterHeight(c.interHeight);
    if (c.top >= 0) dlg.SetTextTop(c.top);
    for (const std::wstring& line : c.lines) dlg.AddLine(line);
    EXPECT_EQ(dlg.GetText(), c.text);
    Run(dlg, [&] {
      SWindow* text = W(L"text_content");
      EXPECT_EQ(text->GetWindowText(), c.text);
      EXPECT_EQ(text->GetStyle().m_nLineInterval.toPixelSize(100), c.wantInter);
      // Placed in the body below the 40-pixel caption, 30 in.
      RECT rc = text->GetWindowRect(), box = W(L"dlg_main")->GetWindowRect();
      EXPECT_EQ(rc.left - box.left, 30);
      EXPECT_EQ(rc.top - box.top, 40 + c.wantTop);
    });
  }
}

}  // namespace
}  // namespace uikittest
