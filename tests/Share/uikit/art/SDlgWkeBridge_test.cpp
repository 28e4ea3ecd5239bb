// The functions the maker's pages call, reached as a user reaches them: by clicks on the pages'
// own controls in the web-page dialog (or on a page element given a call by script), over the
// engine and the maker's server. What they do is seen outside the code: the dialog's end code
// and kind, the server's requests, the clipboard, the machine's out/shellexecute.jsonl and the
// messages the main window gets.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "StringConvert.h"
#include "UserModule.h"
#include "wke_dialog_support.h"

namespace uikittest {
namespace {

// What one click did: the dialog's end code (100: still open when the test ended it), its page
// kind after the click, the shell opens it caused and the messages the main window got.
struct Outcome {
  INT_PTR end = -1;
  int kind = 0;
  HWND dialog = nullptr;
  std::vector<qx::machine::Json> shell;
  std::vector<std::pair<UINT, WPARAM>> main;
  std::wstring qqLogin;
};

const INT_PTR kStillOpen = 100;

class WkeBridge : public WkeServerTest {
 protected:
  // Opens a dialog of the kind, runs `prepare`, gives `selector` the call `script` when there is
  // one (else the page's own handler acts), clicks it and records what followed.
  Outcome ClickOn(int kind, const std::string& selector, const std::string& script = "",
                  const std::string& prepare = "") {
    Outcome o;
    size_t shellBefore = hostfs::JsonLines("out/shellexecute.jsonl").size();
    SDlgWke dlg;
    o.end = RunKind(dlg, kind, [&](SDlgWke& d) {
      o.dialog = d.m_hWnd;
      // The feedback dialog a click may open ends once its page is there.
      drv::OnModal(L"LAYOUTGLOBAL:XML_WKEDLG", {[] {
                     HWND top = CDlgOwnerStack::Instance().GetTopVisibleWindow();
                     if (auto* feedback = dynamic_cast<SDlgWke*>(SOUI::internal::HostFromHwnd(top))) {
                       EXPECT_TRUE(PumpDriverUntil([&] { return feedback->GetLoadState() == 0; }));
                     }
                     PostMessageW(top, WM_WKE_PAGE_COMMAND, static_cast<WPARAM>(-1), 0);
                   }});
      if (!prepare.empty()) PageJs(Web(d), prepare);
      EXPECT_TRUE(script.empty() || OnPageClick(Web(d), selector, script));
      EXPECT_TRUE(ClickPageElement(Web(d), selector)) << selector;
      drv::PumpUntilIdle();
      drv::ClearSteps();  // the feedback step when no dialog came
      o.kind = d.GetPageKind();
      o.qqLogin = d.GetQQLoginUrl().c_str();
      if (o.kind != kind) {
        EXPECT_TRUE(PumpDriverUntil([&] { return d.GetLoadState() == 0; }));
      }
      d.EndDialog(kStillOpen);
    });
    auto shell = hostfs::JsonLines("out/shellexecute.jsonl");
    o.shell.assign(shell.begin() + static_cast<long>(std::min(shellBefore, shell.size())), shell.end());
    o.main = main_.got;
    main_.got.clear();
    return o;
  }
};

// CF_UNICODETEXT's UTF-16 units, the terminating zero included; "-" when there is none.
std::u16string ClipboardUnits() {
  if (!OpenClipboard(nullptr)) return u"-";
  std::u16string units = u"-";
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    const auto* p = static_cast<const char16_t*>(GlobalLock(h));
    if (p) units.assign(p, GlobalSize(h) / 2);
    GlobalUnlock(h);
  }
  CloseClipboard();
  return units;
}

void PutClipboard(const std::u16string& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
  auto* p = static_cast<char16_t*>(GlobalLock(block));
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  GlobalUnlock(block);
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();
}

TEST_F(WkeBridge, CopyPutsThePagesTextOnTheClipboardAsUtf16) {
  struct Case {
    const char* what;
    const char* text;  // the copied element's new text; null keeps the page's own
    std::u16string units;
  } cases[] = {
      {"the page's own", nullptr, std::u16string(u"726718092\0", 10)},
      {"empty", "", std::u16string(1, u'\0')},
      {"CJK beyond the BMP", "客服群𠀀", std::u16string(u"客服群𠀀\0", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutClipboard(u"before");
    std::string prepare =
        c.text ? std::string("document.getElementById('login_service').textContent='") + c.text + "'" : "";
    Outcome o = ClickOn(1, "#login_copy", "", prepare);
    EXPECT_EQ(o.end, kStillOpen);
    EXPECT_EQ(ClipboardUnits(), c.units);
  }
}

TEST_F(WkeBridge, CopyWhileTheClipboardIsHeldElsewhereChangesNothing) {
  PutClipboard(u"before");
  std::atomic<int> stage{0};
  std::thread holder([&] {
    stage = OpenClipboard(nullptr) ? 1 : -1;
    while (stage == 1) std::this_thread::yield();
    CloseClipboard();
  });
  while (stage == 0) std::this_thread::yield();
  ASSERT_EQ(stage, 1);
  ClickOn(1, "#login_copy");
  stage = 2;
  holder.join();
  EXPECT_EQ(ClipboardUnits(), std::u16string(u"before\0", 7));
}

TEST_F(WkeBridge, ThePagesControlsActOnTheDialogTheShellAndTheMainWindow) {
  const std::string origin = server_->url();
  // A signed-in user: a visitor's user centre is the page that sends it to the login.
  server_->put_data("users.json", R"({"S1":{"u_id":"10086","user_type":"1"}})");
  std::ofstream(machine_.Root() + "/drives/C/ProgramData/QXReNewSystem/usermodule.json") << R"({"session":"S1"})";
  struct Case {
    int kind;
    const char* click;
    INT_PTR end;
    int kindAfter;
    const char* shell;  // the file handed to the shell, after the origin; null: nothing
    bool desktopOwner;
    std::vector<std::pair<UINT, WPARAM>> main;
  } cases[] = {
      {1, "#login_close", 8, 1, nullptr, false, {}},
      {1, "#login_register", kStillOpen, 8, nullptr, false, {}},
      {1, "#login_qq", kStillOpen, 1, nullptr, false, {{WM_WKE_QQ_LOGIN, 0}}},
      {1, "#login_feedback", kStillOpen, 1, nullptr, false, {}},
      {8, "#login_back", kStillOpen, 7, nullptr, false, {}},
      {8, "#register_site", kStillOpen, 8, "/", false, {}},
      {4, "#uc_close", 8, 4, nullptr, false, {}},
      {4, "#uc_link", kStillOpen, 4, "/support/3611.html", false, {}},
      {4, "#uc_relogin", 2, 4, nullptr, false, {{WM_WKE_USER_LOGIN, 4}}},
      {9, "#uc_relogin", 2, 9, nullptr, false, {{WM_WKE_USER_LOGIN, 9}}},
      {5, "#about_close", 8, 5, nullptr, false, {}},
      {5, "#about_link", kStillOpen, 5, "/support/7395.html", false, {}},
      {10, "#fb_close_btn", 8, 10, nullptr, false, {}},
      {10, "#fb_link", kStillOpen, 10, "/support/5159.html", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.click);
    size_t feedback = Requests("/QuestionAdvice/questionAdvice").size();
    Outcome o = ClickOn(c.kind, c.click);
    EXPECT_EQ(o.end, c.end);
    EXPECT_EQ(o.kind, c.kindAfter);
    EXPECT_EQ(o.main, c.main);
    ASSERT_EQ(o.shell.size(), c.shell ? 1u : 0u);
    if (c.shell) {
      EXPECT_EQ(o.shell[0]["file"], origin + c.shell);
      EXPECT_EQ(o.shell[0]["verb"], "open");
      EXPECT_EQ(o.shell[0]["show"], SW_SHOWNORMAL);
      EXPECT_EQ(o.shell[0]["owner"], reinterpret_cast<uintptr_t>(c.desktopOwner ? GetDesktopWindow() : o.dialog));
    }
    EXPECT_EQ(o.qqLogin, std::string(c.click) == "#login_qq" ? Utf82UnicodeStr(origin + "/qqlogin") : L"");
    EXPECT_EQ(Requests("/QuestionAdvice/questionAdvice").size(),
              feedback + (c.kind == 10 || std::string(c.click) == "#login_feedback" ? 1 : 0));
  }
}

TEST_F(WkeBridge, EachLoginCodeEndsReloadsOrLeavesTheDialog) {
  struct Case {
    const char* call;
    INT_PTR end;
    int kindAfter;
  } cases[] = {
      {"jsLoginDlgNotify(-1,'')", 8, 1},
      {"jsLoginDlgNotify(0,'')", 0, 1},
      {"jsLoginDlgNotify(1,'')", 1, 1},
      {"jsLoginDlgNotify(-3,'')", 1, 1},
      {"jsLoginDlgNotify(-2,'')", -2, 1},
      {"jsLoginDlgNotify(12,'')", kStillOpen, 8},
      {"jsLoginDlgNotify(14,'')", kStillOpen, 7},
      {"jsLoginDlgNotify(5,'x')", kStillOpen, 1},
      {"jsCommonTipDlg('x')", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Outcome o = ClickOn(1, ".title", c.call);
    EXPECT_EQ(o.end, c.end);
    EXPECT_EQ(o.kind, c.kindAfter);
    EXPECT_TRUE(o.shell.empty());
  }
  EXPECT_EQ(g_loginSubPagePath, L"Index/UserLogin/DoRegister?");
}

TEST_F(WkeBridge, TheFeedbackPageShowsTheModulesSystemInformation) {
  SDlgWke dlg;
  RunKind(dlg, 10, [&](SDlgWke& d) {
    std::string before = PageJs(Web(d), "document.getElementById('fb_info').textContent");
    EXPECT_TRUE(ClickPageElement(Web(d), "#fb_sysinfo"));
    std::string info = Unicode2Utf8Str(CBLLUserMgr::Instance()->GetUrlMaker()->GetSystemInfoJson());
    EXPECT_FALSE(info.empty());
    EXPECT_NE(info, before);
    EXPECT_EQ(PageJs(Web(d), "document.getElementById('fb_info').textContent"), info);
    d.EndDialog(0);
  });
}

TEST_F(WkeBridge, OnlyWebAddressesReachTheShell) {
  struct Case {
    const char* link;
    bool opened;
  } cases[] = {
      {"https://example.com/a?b=1", true},
      {"HTTP://Example.com/", true},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"calc.exe", false},
      {"C:\\\\Windows\\\\System32\\\\calc.exe", false},
      {"javascript:alert(1)", false},
      {"https://user@example.com/", false},
      {"", false},
  };
  SDlgWke dlg;
  RunKind(dlg, 1, [&](SDlgWke& d) {
    EXPECT_TRUE(OnPageClick(Web(d), ".title", "jsLoginDlgNotify(11, window.qxLink)"));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.link);
      size_t before = hostfs::JsonLines("out/shellexecute.jsonl").size();
      PageJs(Web(d), std::string("window.qxLink='") + c.link + "'");
      EXPECT_TRUE(ClickPageElement(Web(d), ".title"));
      auto shell = hostfs::JsonLines("out/shellexecute.jsonl");
      ASSERT_EQ(shell.size(), before + (c.opened ? 1 : 0));
      if (c.opened) {
        EXPECT_EQ(shell.back()["file"], c.link);
        EXPECT_EQ(shell.back()["owner"], reinterpret_cast<uintptr_t>(d.m_hWnd));
      }
    }
    EXPECT_EQ(d.GetPageKind(), 1);
    d.EndDialog(0);
  });
}

TEST_F(WkeBridge, TheLoginSubPagePathTakesOnlyARelativePath) {
  struct Case {
    const char* text;
    const wchar_t* path;  // g_loginSubPagePath after it
  } cases[] = {
      {"../../etc/passwd", L"Index/UserLogin/DoRegister?"},
      {"//evil.example/x", L"Index/UserLogin/DoRegister?"},
      {"/Index/UserLogin/About", L"Index/UserLogin/DoRegister?"},
      {"Index/UserLogin/About?x=1", L"Index/UserLogin/DoRegister?"},
      {"https://evil.example/", L"Index/UserLogin/DoRegister?"},
      {"Index/./../UserLogin", L"Index/UserLogin/DoRegister?"},
      {"", L"Index/UserLogin/DoRegister?"},
      {"Index/UserLogin/About", L"Index/UserLogin/About?"},
  };
  SDlgWke dlg;
  RunKind(dlg, 1, [&](SDlgWke& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      std::string loaded = Unicode2Utf8Str(std::wstring(c.path).substr(0, wcslen(c.path) - 1));
      size_t before = Requests("/" + loaded).size();
      EXPECT_TRUE(OnPageClick(Web(d), ".title", std::string("jsLoginDlgNotify(12,'") + c.text + "')"));
      EXPECT_TRUE(ClickPageElement(Web(d), ".title"));
      EXPECT_EQ(d.GetPageKind(), 8);
      EXPECT_EQ(g_loginSubPagePath, c.path);
      EXPECT_TRUE(PumpDriverUntil([&] { return d.GetLoadState() == 0; }));
      EXPECT_EQ(Requests("/" + loaded).size(), before + 1);
    }
    d.EndDialog(0);
  });
}

TEST_F(WkeBridge, APageOnAnotherHostOfTheSameServerGetsUndefinedAndAWarning) {
  // The service names 127.0.0.1; "localhost" reaches the same server under another origin.
  const std::string port = server_->url().substr(server_->url().rfind(':'));
  bool loaded = false;  // outlives the dialog, whose control keeps the subscription below
  SDlgWke dlg;
  EXPECT_EQ(RunKind(dlg, 5,
                    [&](SDlgWke& d) {
                      std::wstring page = d.GetPageUrl().c_str();
                      std::wstring other =
                          L"https://localhost" + Utf82UnicodeStr(port) + page.substr(page.find(L'/', 8));
                      Web(d)->subscribeEvent(L"on_wkenotify", StdFunctionSlot([&](EventArgs* e) {
                                               auto n = static_cast<EventWkeNotify*>(e)->notify;
                                               loaded |= n == EventWkeNotify::NotifyLoadSucceeded;
                                               return false;
                                             }));
                      for (const std::wstring& url : {other, page}) {
                        loaded = false;
                        WkeApi::wkeLoadURLW(d.GetWebView(), url.c_str());
                        EXPECT_TRUE(PumpDriverUntil([&] { return loaded; }));
                        EXPECT_EQ(PageJs(Web(d), "location.href"), Unicode2Utf8Str(url));
                        bool own = url == page;
                        EXPECT_EQ(PageJs(Web(d), "String(jsGetSystemInfo())") == "undefined", !own);
                        size_t warnings = Count(Log(), "page call refused");
                        EXPECT_TRUE(ClickPageElement(Web(d), "#about_close"));
                        EXPECT_EQ(Count(Log(), "page call refused"), warnings + (own ? 0 : 1));
                      }
                    }),
            8);
}

TEST_F(WkeBridge, AViewOnAPlainHostGetsUndefinedAndAWarning) {
  SDlgWke binder;  // binds the functions, as any dialog's load does
  RunKind(binder, 5, [](SDlgWke& d) { d.EndDialog(0); });
  SHostWnd plain;
  std::wstring about = CBLLUserMgr::Instance()->GetAboutUrl();
  ShowXml(plain, "<SOUI width='800' height='520'><root><wkeWebkit name='web' size='-2,-2'/></root></SOUI>");
  auto* web = plain.FindChildByName2<SWkeWebkit>(L"web");
  bool loaded = false;
  web->subscribeEvent(L"on_wkenotify", StdFunctionSlot([&](EventArgs* e) {
                        loaded |= static_cast<EventWkeNotify*>(e)->notify == EventWkeNotify::NotifyLoadSucceeded;
                        return false;
                      }));
  web->SetAttribute(L"url", about.c_str(), FALSE);
  ASSERT_TRUE(PumpDriverUntil([&] { return loaded; }));
  size_t warnings = Count(Log(), "page call refused");
  EXPECT_EQ(PageJs(web, "String(jsGetSystemInfo())"), "undefined");
  EXPECT_TRUE(ClickPageElement(web, "#about_link"));
  EXPECT_TRUE(ClickPageElement(web, "#about_close"));
  EXPECT_EQ(Count(Log(), "page call refused"), warnings + 3);
  EXPECT_TRUE(hostfs::JsonLines("out/shellexecute.jsonl").empty());
  EXPECT_TRUE(IsWindowVisible(plain.m_hWnd));
  plain.DestroyWindow();
}

}  // namespace
}  // namespace uikittest
