// The web-page dialog without a page it can show (no account module, no engine): the error view
// at its fixed size, page commands and their codes, closing, and the login sub-page path.
#include <gtest/gtest.h>

#include "dlgbase_support.h"
#include "uikit/SDlgWke.h"

namespace uikittest {
namespace {

class WkeDlgTest : public DlgBaseTest {
 protected:
  static INT_PTR Run(SDlgWke& dlg, const std::function<void(SDlgWke&)>& inside) {
    return RunModal(dlg, nullptr, [&] { inside(dlg); });
  }
  static bool Visible(SDlgWke& dlg, const wchar_t* name) {
    SWindow* w = dlg.FindChildByName(name);
    return w && w->IsVisible(FALSE);
  }
};

TEST_F(WkeDlgTest, WithoutAnAddressOrEngineTheErrorViewShowsAt160) {
  for (int kind : {1, 4, 5, 7, 8, 9, 10, 3}) {
    SCOPED_TRACE(kind);
    SDlgWke dlg;
    dlg.SetPageKind(kind);
    Run(dlg, [&](SDlgWke& d) {
      EXPECT_EQ(d.GetWebView(), nullptr);
      EXPECT_TRUE(Visible(d, L"wnd_error"));
      EXPECT_FALSE(Visible(d, L"wnd_loading"));
      EXPECT_FALSE(Visible(d, L"caption_wke"));
      RECT rc = WndRect(d.m_hWnd);
      EXPECT_EQ(rc.right - rc.left, 160);
      EXPECT_EQ(rc.bottom - rc.top, 160);
      EXPECT_EQ(d.GetPageKind(), kind);
      d.EndDialog(0);
    });
  }
}

TEST_F(WkeDlgTest, PageCommandsEndTheDialogWithTheirCodes) {
  struct Case {
    int command;
    INT_PTR result;
  } cases[] = {{0, 0}, {1, 1}, {-2, -2}, {-3, 1}, {-1, 8}, {-4, -4}, {-5, -5}, {-6, -6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    SDlgWke dlg;
    EXPECT_EQ(Run(dlg,
                  [&](SDlgWke& d) {
                    PostMessageW(d.m_hWnd, WM_WKE_PAGE_COMMAND, static_cast<WPARAM>(c.command), 0);
                    drv::PumpUntilIdle();
                  }),
              c.result);
  }
}

TEST_F(WkeDlgTest, UnknownCommandsAndLoadStatesAreIgnoredAndCloseEndsWith2) {
  SDlgWke dlg;
  EXPECT_EQ(Run(dlg,
                [&](SDlgWke& d) {
                  PostMessageW(d.m_hWnd, WM_WKE_PAGE_COMMAND, 77, 0);
                  PostMessageW(d.m_hWnd, WM_WKE_LOAD_RESULT, 5, 0);
                  drv::PumpUntilIdle();
                  EXPECT_TRUE(IsWindowVisible(d.m_hWnd));
                  EXPECT_EQ(d.GetLoadState(), -9999);
                  PostMessageW(d.m_hWnd, WM_CLOSE, 0, 0);
                  drv::PumpUntilIdle();
                }),
            2);
}

TEST_F(WkeDlgTest, CommandTwelveSwitchesToTheLoginSubPage) {
  SDlgWke dlg;
  dlg.SetPageKind(1);
  Run(dlg, [&](SDlgWke& d) {
    PostMessageW(d.m_hWnd, WM_WKE_PAGE_COMMAND, 12, 0);
    drv::PumpUntilIdle();
    EXPECT_EQ(d.GetPageKind(), 8);
    PostMessageW(d.m_hWnd, WM_WKE_PAGE_COMMAND, 14, 0);
    drv::PumpUntilIdle();
    EXPECT_EQ(d.GetPageKind(), 7);
    d.EndDialog(0);
  });
  EXPECT_EQ(g_loginSubPagePath, L"Index/UserLogin/DoRegister?");
  EXPECT_EQ(g_webDialogSizes.at(10), std::make_pair(568, 622));
}

}  // namespace
}  // namespace uikittest
