// The web-page dialog without a page it can show (no account module, no engine): the error view
// at its fixed size, page commands and their codes, closing, and the login sub-page path. Then
// with the engine and the maker's server: each kind's page, the host fitted to it, failures and
// their report, the refresh link, page commands that reload or nest, and DPI changes.
#include <gtest/gtest.h>

#include "Base64Ex.h"
#include "HotPlug.h"
#include "StringConvert.h"
#include "dlgbase_support.h"
#include "uikit/SDlgWke.h"
#include "wke_dialog_support.h"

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

// Every text, link and button of the error view within the 146 pixels the shadow frame leaves
// (the frame's 7 pixels on each side), none narrower than its text; the close mark 8 pixels in
// from the top right corner.
TEST_F(WkeDlgTest, TheErrorViewShowsAllItsTextInside160AndItsCloseMarkTopRight) {
  SDlgWke dlg;
  dlg.SetPageKind(5);
  Run(dlg, [&](SDlgWke& d) {
    SWindow* error = d.FindChildByName(L"wnd_error");
    ASSERT_NE(error, nullptr);
    std::vector<SWindow*> work{error}, shown;
    while (!work.empty()) {
      SWindow* w = work.back();
      work.pop_back();
      if (w->GetChildrenCount() == 0 && (!w->GetWindowText().empty() || SStringW(w->GetName()) == L"btn_close"))
        shown.push_back(w);
      for (SWindow* c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) work.push_back(c);
    }
    ASSERT_EQ(shown.size(), 5u);
    SStringW text;
    for (SWindow* w : shown) {
      SCOPED_TRACE(w->GetWindowText().c_str());
      text += w->GetWindowText();
      RECT r = w->GetWindowRect();
      EXPECT_GE(r.left, 7);
      EXPECT_GE(r.top, 7);
      EXPECT_LE(r.right, 153);
      EXPECT_LE(r.bottom, 153);
      EXPECT_GE(r.right - r.left, w->GetDesiredSize(-1, -1).cx);
    }
    EXPECT_NE(text.find(L"加载失败，请"), SStringW::npos);
    RECT close = error->FindChildByName(L"btn_close")->GetWindowRect();
    EXPECT_EQ(close.right, 160 - 7 - 8);
    EXPECT_EQ(close.top, 7 + 8);
    d.EndDialog(0);
  });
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

class WkeDlgPages : public WkeServerTest {};

TEST_F(WkeDlgPages, EachKindLoadsItsPageAndTheHostFitsIt) {
  WvHotPlugExportHolder::Instance() = new WvHotPlugExportHolder(false);
  struct Case {
    int kind;
    const char* path;
    SIZE content;
    int corner;
  } cases[] = {
      {1, "/UserLogin/DoMergeLoginNew", {400, 480}, 0},      {4, "/Index/UserLogin/UserCenterMid", {460, 560}, 0},
      {5, "/Index/UserLogin/About", {750, 470}, 0},          {7, "/UserLogin/DoMergeLoginNew", {400, 480}, 17},
      {8, "/Index/UserLogin/DoRegister", {400, 480}, 17},    {9, "/Index/UserLogin/UserCenterMid", {460, 560}, 17},
      {10, "/QuestionAdvice/questionAdvice", {568, 622}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    size_t before = Requests(c.path).size();
    SDlgWke dlg;
    RunKind(dlg, c.kind, [&](SDlgWke& d) {
      EXPECT_EQ(d.GetLoadState(), 0);
      EXPECT_EQ(Unicode2Utf8Str(d.GetPageUrl().c_str()).rfind(server_->url() + c.path + "?", 0), 0u);
      // The layout's padding is 7 on each side; the caption stays hidden.
      SIZE host = HostSize(d.m_hWnd);
      EXPECT_EQ(host.cx, c.content.cx + 14);
      EXPECT_EQ(host.cy, c.content.cy + 14);
      EXPECT_EQ(Web(d)->GetStyle().m_ptRound.x, c.corner);
      // The page fills the frame: hidden views take no room.
      EXPECT_EQ(R(Web(d)->GetWindowRect()), R(RECT{7, 7, host.cx - 7, host.cy - 7}));
      EXPECT_FALSE(Visible(d, L"wnd_loading"));
      EXPECT_FALSE(Visible(d, L"wnd_error"));
      EXPECT_FALSE(Visible(d, L"caption_wke"));
      d.EndDialog(0);
    });
    EXPECT_EQ(Requests(c.path).size(), before + 1);
  }
  // The plug-in module hears of the user centre's two loads, and of nothing else.
  std::vector<std::string> notified;
  for (const auto& call : hostfs::JsonLines("out/hotplug.jsonl"))
    if (call["call"] == "Notify") notified.push_back(call["args"].dump());
  EXPECT_EQ(notified, std::vector<std::string>(2, R"([2,""])"));
  WvHotPlugExportHolder::Reset(WvHotPlugExportHolder::Instance());
}

TEST_F(WkeDlgPages, AFailedPageShowsTheErrorViewAndReachesTheServerAndRefreshUsesTheSizeTable) {
  server_->put_data("faults.json", R"([{"path": "/QuestionAdvice/questionAdvice", "status": 500}])");
  std::wstring failed;
  SDlgWke dlg;
  RunKind(dlg, 10, [&](SDlgWke& d) {
    failed = d.GetPageUrl().c_str();
    EXPECT_EQ(d.GetLoadState(), -9999);
    EXPECT_TRUE(Visible(d, L"wnd_error"));
    EXPECT_FALSE(Visible(d, L"wnd_loading"));
    SIZE host = HostSize(d.m_hWnd);
    EXPECT_EQ(host.cx, 160);
    EXPECT_EQ(host.cy, 160);
    server_->put_data("faults.json", "[]");
    EXPECT_TRUE(drv::Click(L"btn_flush"));
    drv::PumpUntilIdle();
    // At once from the table, without the loading view; then the page's own size.
    host = HostSize(d.m_hWnd);
    EXPECT_EQ(host.cx, 568 + 14);
    EXPECT_EQ(host.cy, 622 + 14);
    EXPECT_FALSE(Visible(d, L"wnd_loading"));
    EXPECT_TRUE(PumpDriverUntil([&] { return d.GetLoadState() == 0; }));
    host = HostSize(d.m_hWnd);
    EXPECT_EQ(host.cx, 568 + 14);
    EXPECT_EQ(host.cy, 622 + 14);
    d.EndDialog(0);
  });
  EXPECT_EQ(Requests("/QuestionAdvice/questionAdvice").size(), 2u);
  CBLLUserMgr::Release();  // the sender posts what it holds
  std::vector<nlohmann::json> reports;
  for (const auto& e : qx::test::JsonLines(server_->data_dir() + "/stats.jsonl"))
    if (e.value("log_type", "") == "3") reports.push_back(e);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["content"]["ext_data"]["describe"], "load_web_page_fail");
  EXPECT_EQ(reports[0]["content"]["ext_data"]["url"], Unicode2Utf8Str(CBase64Ex().EncodeW(failed)));
}

TEST_F(WkeDlgPages, CommandsTwelveAndFourteenLoadTheLoginSubPagesInTheSameDialog) {
  SDlgWke dlg;
  RunKind(dlg, 1, [&](SDlgWke& d) {
    struct Step {
      int command, kind;
      const char* path;
      int corner;
    } steps[] = {{12, 8, "/Index/UserLogin/DoRegister", 17}, {14, 7, "/UserLogin/DoMergeLoginNew", 17}};
    for (const Step& s : steps) {
      SCOPED_TRACE(s.command);
      size_t before = Requests(s.path).size();
      PostMessageW(d.m_hWnd, WM_WKE_PAGE_COMMAND, static_cast<WPARAM>(s.command), 0);
      drv::PumpUntilIdle();
      EXPECT_EQ(d.GetPageKind(), s.kind);
      EXPECT_TRUE(PumpDriverUntil([&] { return d.GetLoadState() == 0; }));
      EXPECT_EQ(Requests(s.path).size(), before + 1);
      EXPECT_EQ(Web(d)->GetStyle().m_ptRound.x, s.corner);
      SIZE host = HostSize(d.m_hWnd);
      EXPECT_EQ(host.cx, 400 + 14);
      EXPECT_EQ(host.cy, 480 + 14);
    }
    d.EndDialog(0);
  });
}

TEST_F(WkeDlgPages, FeedbackOpensNestedAndTheDialogStaysOpenAndLateCommandsAreIgnored) {
  SDlgWke dlg;
  bool nestedRan = false;
  HWND outer = nullptr;
  EXPECT_EQ(RunKind(dlg, 5,
                    [&](SDlgWke& d) {
                      outer = d.m_hWnd;
                      drv::OnModal(L"LAYOUTGLOBAL:XML_WKEDLG", {[&] {
                                     HWND top = CDlgOwnerStack::Instance().GetTopVisibleWindow();
                                     auto* feedback = dynamic_cast<SDlgWke*>(SOUI::internal::HostFromHwnd(top));
                                     nestedRan = feedback && feedback != &d;
                                     if (nestedRan) {
                                       EXPECT_EQ(feedback->GetPageKind(), 10);
                                       EXPECT_TRUE(PumpDriverUntil([&] { return feedback->GetLoadState() == 0; }));
                                       EXPECT_TRUE(IsWindowVisible(d.m_hWnd));
                                     }
                                     PostMessageW(top, WM_WKE_PAGE_COMMAND, static_cast<WPARAM>(-1), 0);
                                   }});
                      PostMessageW(d.m_hWnd, WM_WKE_PAGE_COMMAND, static_cast<WPARAM>(-7), 0);
                      drv::PumpUntilIdle();
                      EXPECT_TRUE(IsWindowVisible(d.m_hWnd));
                      EXPECT_EQ(d.GetPageKind(), 5);
                      PostMessageW(d.m_hWnd, WM_WKE_PAGE_COMMAND, static_cast<WPARAM>(-3), 0);
                    }),
            1);
  EXPECT_TRUE(nestedRan);
  EXPECT_EQ(Requests("/QuestionAdvice/questionAdvice").size(), 1u);
  // A command for a dialog that is gone has no window to reach.
  EXPECT_FALSE(IsWindow(outer));
  EXPECT_FALSE(PostMessageW(outer, WM_WKE_PAGE_COMMAND, 12, 0));
  drv::PumpUntilIdle();
  EXPECT_TRUE(Requests("/Index/UserLogin/DoRegister").empty());
}

TEST_F(WkeDlgPages, ADpiChangeWhileLoadingShowsTheErrorViewAndOneAfterItRefitsThePage) {
  SLayoutSize::setDefUnit(SLayoutSize::dp);
  server_->put_data("faults.json", R"([{"path": "/Index/UserLogin/About", "delay_ms": 1500}])");
  SDlgWke dlg;
  dlg.SetPageKind(5);
  RunModal(dlg, main_.m_hWnd, [&] {
    RECT suggested = WndRect(dlg.m_hWnd);
    EXPECT_EQ(dlg.GetLoadState(), -9999);
    SendMessageW(dlg.m_hWnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(dlg.GetScale(), 150);
    EXPECT_TRUE(Visible(dlg, L"wnd_error"));
    EXPECT_EQ(HostSize(dlg.m_hWnd).cx, 240);
    // The page still arrives, at the new scale.
    EXPECT_TRUE(PumpDriverUntil([&] { return dlg.GetLoadState() == 0; }));
    RECT pad = dlg.GetStyle().GetPadding(150);
    SIZE host = HostSize(dlg.m_hWnd);
    EXPECT_EQ(host.cx, 1125 + pad.left + pad.right);
    EXPECT_EQ(host.cy, 705 + pad.top + pad.bottom);
    EXPECT_FALSE(Visible(dlg, L"wnd_error"));
    suggested = WndRect(dlg.m_hWnd);
    SendMessageW(dlg.m_hWnd, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    host = HostSize(dlg.m_hWnd);
    EXPECT_EQ(host.cx, 750 + 14);
    EXPECT_EQ(host.cy, 470 + 14);
    dlg.EndDialog(0);
  });
  SLayoutSize::setDefUnit(SLayoutSize::px);
}

// A dialog of kind 5 without one of the modules: the error view at once, no load attempted.
class WkeDlgMissing : public WkeServerTest {
 protected:
  void ExpectErrorViewAtOnce(SDlgWke& dlg) {
    dlg.SetPageKind(5);
    RunModal(dlg, main_.m_hWnd, [&] {
      EXPECT_TRUE(Visible(dlg, L"wnd_error"));
      EXPECT_FALSE(Visible(dlg, L"wnd_loading"));
      SIZE host = HostSize(dlg.m_hWnd);
      EXPECT_EQ(host.cx, 160);
      EXPECT_EQ(host.cy, 160);
      dlg.EndDialog(0);
    });
    EXPECT_TRUE(Requests("/Index/UserLogin/About").empty());
  }
};
class WkeDlgNoEngine : public WkeDlgMissing {
 protected:
  const char* MissingModule() const override { return "node.dll"; }
};
class WkeDlgNoAccounts : public WkeDlgMissing {
 protected:
  const char* MissingModule() const override { return "WvUser.dll"; }
};

TEST_F(WkeDlgNoEngine, AnAddressWithoutAnEngineShowsTheErrorView) {
  SDlgWke dlg;
  ExpectErrorViewAtOnce(dlg);
  EXPECT_EQ(dlg.GetWebView(), nullptr);
  EXPECT_FALSE(dlg.GetPageUrl().empty());
}

TEST_F(WkeDlgNoAccounts, AnEngineWithoutAnAddressShowsTheErrorView) {
  SDlgWke dlg;
  ExpectErrorViewAtOnce(dlg);
  EXPECT_TRUE(dlg.GetPageUrl().empty());
}

}  // namespace
}  // namespace uikittest
