// The welcome reminder: "好的" ends it with 1, its close button with 8, and it shows its texts
// with the two highlighted words in the theme's colour.
#include "WelcomeDlg.h"

#include <gtest/gtest.h>

#include "art_support.h"

namespace uikittest {
namespace {

class WelcomeDlgTest : public UiKitTest {};

TEST_F(WelcomeDlgTest, OkEndsWithOneAndTheCloseButtonWithEight) {
  for (auto [button, code] : {std::pair{L"btn_confirm", INT_PTR{1}}, std::pair{L"btn_close", INT_PTR{8}}}) {
    WelcomeDlg dlg;
    INT_PTR got = -1;
    drv::RunSteps({[&] { got = dlg.DoModal(nullptr); },
                   [&] {
                     EXPECT_EQ(drv::Find(L"text_title")->GetWindowText(), L"提醒");
                     EXPECT_EQ(drv::Find(L"btn_confirm")->GetWindowText(), L"好的");
                     wchar_t title[64] = {};
                     GetWindowTextW(dlg.GetDialog()->m_hWnd, title, 64);
                     EXPECT_STREQ(title, L"青岫一键系统重装");
                     EXPECT_TRUE(drv::Click(button));
                   }});
    drv::PumpUntilIdle();
    EXPECT_EQ(got, code);
  }
}

}  // namespace
}  // namespace uikittest
