// The QQ sign-in window over the real engine and the maker's /qqlogin page, on the manual clock:
// the loading view, the page centred on its owner, failures and the refresh link, the watchdog,
// DPI changes, closing, addresses that are no web addresses, the customer-service link, and a
// machine without the engine.
#include <gtest/gtest.h>

#include "SDlgQQLogin.h"
#include "StringConvert.h"
#include "qx/soui.h"
#include "wke_dialog_support.h"

namespace uikittest {
namespace {

// A page the server answers only after the watchdog has given up on it.
const char kStalled[] = "?delay_ms=60000";

class QQLoginTest : public WkeServerTest {
 protected:
  void SetUp() override {
    WkeServerTest::SetUp();
    // A large owner away from the screen's edges, so that centring on it shows.
    SetWindowPos(main_.m_hWnd, nullptr, 300, 200, 900, 760, SWP_NOZORDER | SWP_NOACTIVATE);
    server_->put_data("faults.json", "[]");
  }
  void TearDown() override {
    SLayoutSize::setDefUnit(SLayoutSize::px);
    WkeServerTest::TearDown();
  }

  // Runs the dialog on the address over the owner; inside runs in its loop and must end it.
  INT_PTR Run(SDlgQQLogin& dlg, const std::string& url, const std::function<void()>& inside) {
    dlg.SetUrl(Utf82UnicodeStr(url).c_str());
    return RunModal(dlg, main_.m_hWnd, inside);
  }
  static std::string Page() { return server_->url() + "/qqlogin"; }
  // This case's page requests. Not a stalled one of an earlier case: the server answers it a
  // minute later and only then logs it, on a loaded machine during a later case.
  static std::vector<std::string> PageRequests() {
    std::vector<std::string> targets = Requests("/qqlogin");
    std::erase_if(targets, [](const std::string& t) { return t.find(kStalled) != std::string::npos; });
    return targets;
  }
  // Until the page or the error view shows.
  static bool WaitEnded(SDlgQQLogin& dlg) {
    return PumpDriverUntil([&] { return dlg.HasLoaded() || Shown(dlg, L"wnd_error"); });
  }
  static bool Shown(SDlgQQLogin& dlg, const wchar_t* name) {
    SWindow* w = dlg.FindChildByName(name);
    return w && w->IsVisible(TRUE);
  }
  // "loading", "error" or "page": the error view covers the others.
  static std::string View(SDlgQQLogin& dlg) {
    if (Shown(dlg, L"wnd_error")) return "error";
    if (Shown(dlg, L"dlg_main")) return "page";
    return Shown(dlg, L"wnd_loading") ? "loading" : "";
  }
  // A click on the widget of that name inside the view that shows it.
  static void ClickIn(SDlgQQLogin& dlg, const wchar_t* view, const wchar_t* name) {
    SWindow* w = dlg.FindChildByName(view)->FindChildByName(name);
    ASSERT_TRUE(w && w->IsVisible(TRUE));
    RECT rc = w->GetWindowRect();
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(dlg.m_hWnd, &pt);
    qx::soui::Click(pt);
    drv::PumpUntilIdle();
  }
  // The rectangle's centre is the owner's, to the pixel the halving loses.
  void ExpectCentredOnOwner(HWND dlg) {
    RECT d = WndRect(dlg), o = WndRect(main_.m_hWnd);
    EXPECT_NEAR((d.left + d.right) / 2, (o.left + o.right) / 2, 1);
    EXPECT_NEAR((d.top + d.bottom) / 2, (o.top + o.bottom) / 2, 1);
  }
};

TEST_F(QQLoginTest, TheLoadingViewGivesWayToThePageCentredOnTheOwner) {
  SDlgQQLogin dlg;
  EXPECT_EQ(dlg.GetLastLoadResult(), -1);
  EXPECT_EQ(Run(dlg, Page(),
                [&] {
                  EXPECT_EQ(View(dlg), "loading");
                  EXPECT_TRUE(dlg.IsLoadingShown());
                  EXPECT_EQ(HostSize(dlg.m_hWnd).cx, 154);
                  EXPECT_EQ(HostSize(dlg.m_hWnd).cy, 154);
                  ExpectCentredOnOwner(dlg.m_hWnd);
                  ASSERT_TRUE(WaitEnded(dlg));
                  EXPECT_EQ(View(dlg), "page");
                  EXPECT_FALSE(Shown(dlg, L"wnd_loading"));
                  EXPECT_FALSE(dlg.IsLoadingShown());
                  EXPECT_EQ(dlg.GetLastLoadResult(), 0);
                  EXPECT_EQ(HostSize(dlg.m_hWnd).cx, 460);
                  EXPECT_EQ(HostSize(dlg.m_hWnd).cy, 560);
                  ExpectCentredOnOwner(dlg.m_hWnd);
                  EXPECT_EQ(dlg.FindChildByName(L"text_title")->GetWindowText(), L"栖云重装助手");
                  EXPECT_TRUE(dlg.FindChildByName(L"wke_login")->IsFocused());
                  ClickIn(dlg, L"dlg_main", L"btn_close");
                }),
            8);
  EXPECT_EQ(PageRequests().size(), 1u);
}

TEST_F(QQLoginTest, AFailedLoadShowsTheErrorViewAndTheRefreshLinkLoadsThePage) {
  server_->put_data("faults.json", R"([{"path": "/qqlogin", "status": 500, "times": 1}])");
  SDlgQQLogin dlg;
  Run(dlg, Page(), [&] {
    ASSERT_TRUE(WaitEnded(dlg));
    EXPECT_EQ(View(dlg), "error");
    EXPECT_FALSE(Shown(dlg, L"dlg_main"));
    EXPECT_EQ(dlg.GetLastLoadResult(), -9999);
    EXPECT_EQ(HostSize(dlg.m_hWnd).cx, 160);
    EXPECT_EQ(HostSize(dlg.m_hWnd).cy, 160);
    ExpectCentredOnOwner(dlg.m_hWnd);
    ClickIn(dlg, L"wnd_error", L"btn_flush");
    EXPECT_EQ(View(dlg), "loading");
    EXPECT_EQ(HostSize(dlg.m_hWnd).cx, 154);
    ExpectCentredOnOwner(dlg.m_hWnd);
    ASSERT_TRUE(WaitEnded(dlg));
    EXPECT_EQ(View(dlg), "page");
    EXPECT_EQ(HostSize(dlg.m_hWnd).cx, 460);
    dlg.EndDialog(0);
  });
  EXPECT_EQ(PageRequests().size(), 2u);
}

TEST_F(QQLoginTest, AFailureAfterThePageHasLoadedLeavesThePage) {
  SDlgQQLogin dlg;
  Run(dlg, Page(), [&] {
    ASSERT_TRUE(WaitEnded(dlg));
    for (int code : {-9999, -9998, 5}) {
      SCOPED_TRACE(code);
      PostMessageW(dlg.m_hWnd, WM_WKE_LOAD_RESULT, static_cast<WPARAM>(code), 0);
      drv::PumpUntilIdle();
      EXPECT_EQ(View(dlg), "page");
      EXPECT_EQ(dlg.GetLastLoadResult(), 0);
      EXPECT_EQ(HostSize(dlg.m_hWnd).cx, 460);
    }
    dlg.EndDialog(0);
  });
}

// A page that never answers: the control's watchdog ends the load after 31 s of the clock.
TEST_F(QQLoginTest, AStalledPageShowsTheErrorViewWhenTheWatchdogStopsIt) {
  SDlgQQLogin dlg;
  Run(dlg, Page() + kStalled, [&] {
    drv::Advance(30990);
    EXPECT_EQ(View(dlg), "loading");
    drv::Advance(20);
    EXPECT_EQ(View(dlg), "error");
    EXPECT_EQ(dlg.GetLastLoadResult(), -9998);
    EXPECT_EQ(HostSize(dlg.m_hWnd).cx, 160);
    dlg.EndDialog(0);
  });
}

// The dialog scales only while sizes are in dp, as start-up sets them.
TEST_F(QQLoginTest, ADpiChangeLaysTheErrorViewOutAgainAndBeforeAnyResultOnlyScales) {
  SLayoutSize::setDefUnit(SLayoutSize::dp);
  SDlgQQLogin dlg;
  Run(dlg, Page() + kStalled, [&] {
    RECT suggested = WndRect(dlg.m_hWnd);
    SendMessageW(dlg.m_hWnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(dlg.GetScale(), 150);
    EXPECT_EQ(View(dlg), "loading");
    EXPECT_EQ(dlg.GetLastLoadResult(), -1);
    suggested = WndRect(dlg.m_hWnd);
    SendMessageW(dlg.m_hWnd, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    drv::Advance(31010);
    ASSERT_EQ(View(dlg), "error");
    EXPECT_EQ(HostSize(dlg.m_hWnd).cx, 160);
    suggested = WndRect(dlg.m_hWnd);
    SendMessageW(dlg.m_hWnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(View(dlg), "error");
    EXPECT_EQ(HostSize(dlg.m_hWnd).cx, 240);
    EXPECT_EQ(HostSize(dlg.m_hWnd).cy, 240);
    ExpectCentredOnOwner(dlg.m_hWnd);
    dlg.EndDialog(0);
  });
}

TEST_F(QQLoginTest, CloseAndEitherCloseButtonEndTheDialogWithEight) {
  struct Case {
    const char* what;
    const char* url;  // a path on the server, or an address that fails at once
    std::function<void(SDlgQQLogin&)> close;
  } cases[] = {
      {"WM_CLOSE while loading", "/qqlogin?delay_ms=60000",
       [](SDlgQQLogin& d) {
         PostMessageW(d.m_hWnd, WM_CLOSE, 0, 0);
         drv::PumpUntilIdle();
       }},
      {"the error view's button", "no-address", [](SDlgQQLogin& d) { ClickIn(d, L"wnd_error", L"btn_close"); }},
      {"the caption's button", "/qqlogin",
       [](SDlgQQLogin& d) {
         ASSERT_TRUE(WaitEnded(d));
         ClickIn(d, L"dlg_main", L"btn_close");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SDlgQQLogin dlg;
    std::string url = c.url[0] == '/' ? server_->url() + c.url : c.url;
    EXPECT_EQ(Run(dlg, url, [&] { c.close(dlg); }), 8);
    EXPECT_FALSE(IsWindow(dlg.m_hWnd));
  }
}

// Only an absolute web address is loaded: anything else is the error view at once, unrequested,
// the refresh link included.
TEST_F(QQLoginTest, AnAddressThatIsNoWebAddressShowsTheErrorViewWithoutARequest) {
  const std::string origin = server_->url().substr(std::string("https://").size());
  const std::string urls[] = {
      "file:///C:/qqlogin.html",
      "C:\\qqlogin.html",
      "qqlogin",
      origin + "/qqlogin",
      "javascript:alert(1)",
      "https://user@" + origin + "/qqlogin",
      "",
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    SDlgQQLogin dlg;
    Run(dlg, url, [&] {
      EXPECT_EQ(View(dlg), "error");
      EXPECT_EQ(dlg.GetLastLoadResult(), -9999);
      EXPECT_EQ(HostSize(dlg.m_hWnd).cx, 160);
      ClickIn(dlg, L"wnd_error", L"btn_flush");
      EXPECT_EQ(View(dlg), "error");
      drv::Advance(31010);
      EXPECT_FALSE(dlg.HasLoaded());
      dlg.EndDialog(0);
    });
    EXPECT_TRUE(PageRequests().empty());
  }
}

TEST_F(QQLoginTest, TheCustomerServiceLinkAsksTheUserModule) {
  SDlgQQLogin dlg;
  Run(dlg, "no-address", [&] {
    ClickIn(dlg, L"wnd_error", L"btn_fail_cutomer");
    EXPECT_EQ(View(dlg), "error");
    dlg.EndDialog(0);
  });
  nlohmann::json expected = {
      {"call", "OpenCustomerService"},
      {"args", {"栖云重装助手", "pc_button", 0, Unicode2Utf8Str(CBLLUserMgr::Instance()->Texts().appBase.c_str())}}};
  auto lines = qx::test::JsonLines(machine_.Path("out/usermodule.jsonl"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << expected.dump();
}

// Without the engine no load result would ever come, and the loading view has no close button.
class QQLoginNoEngine : public QQLoginTest {
 protected:
  const char* MissingModule() const override { return "node.dll"; }
};

TEST_F(QQLoginNoEngine, TheErrorViewShowsAtOnce) {
  SDlgQQLogin dlg;
  EXPECT_EQ(Run(dlg, Page(),
                [&] {
                  EXPECT_EQ(View(dlg), "error");
                  EXPECT_EQ(HostSize(dlg.m_hWnd).cx, 160);
                  ClickIn(dlg, L"wnd_error", L"btn_close");
                }),
            8);
  EXPECT_TRUE(PageRequests().empty());
}

}  // namespace
}  // namespace uikittest
