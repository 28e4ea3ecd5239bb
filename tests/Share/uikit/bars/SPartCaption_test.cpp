// The caption bar over the user module, the plug-in module and the loading splash (the real
// WvSetupLoading.exe, the pipe's client): start-up to its end, menu commands, login errors, the
// web pages' messages, the login page's scripts and the close question.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AdvertiseCopyData.h"
#include "LoadingPipeServer.h"
#include "MainThreadTask.h"
#include "bars_support.h"
#include "qx/clock.h"
#include "test_paths.h"
#include "uikit/SDlgWke.h"

namespace barstest {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> SplashRecords() {
  std::vector<std::string> out;
  for (const Json& line : hostfs::JsonLines("out/splash.jsonl")) {
    if (line.contains("sent")) out.push_back("sent " + line["sent"].get<std::string>());
    if (line.contains("got")) out.push_back(line["got"].get<std::string>());
  }
  return out;
}

// The splash started as start-up starts it; the manual clock moves once it has greeted.
void StartSplash() {
  size_t greetings = 0;
  for (const std::string& r : SplashRecords()) greetings += r == "sent hello";
  std::atomic<bool> done{false};
  int result = -1;
  std::thread start([&] {
    result = StartLoadingSplash(CLoadingPipeServer::GetInstance(), L"loading_uires");
    done = true;
  });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done) {
    size_t now = 0;
    for (const std::string& r : SplashRecords()) now += r == "sent hello";
    if (qx::clock::Waiters() >= 1 && (now > greetings || std::chrono::steady_clock::now() > giveUp))
      qx::clock::Advance(100);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  start.join();
  ASSERT_EQ(result, kChildStarted);
}

class CaptionStartup : public BarsTest {};

TEST_F(CaptionStartup, TheSplashEndsTheWindowShowsAndReadyFollowsTheModuleAndTheSilentCheck) {
  // The splash's pipe is made once per process, on the machine of its first use.
  if (setUps_ > 1) GTEST_SKIP() << "run this suite in a process of its own, as ctest does";
  struct Case {
    const char* what;
    bool moduleStarts;
    std::vector<std::string> splash;
    std::vector<std::string> lines;
  } cases[] = {
      {"module started, no newer version",
       true,
       {"sent hello", "state:加载中...", "progress:30", "progress:60", "progress:80", "progress:100", "exit:"},
       {"caption: user module 1", "caption: update none", "caption: ready"}},
      {"module failing: ready without the check",
       false,
       {"sent hello", "state:加载中...", "progress:30", "progress:60", "progress:100", "exit:"},
       {"caption: user module 0", "caption: ready"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.moduleStarts)
      Config();
    else
      server_->put_data("config.json", "not json");
    CBLLUserMgr::Release();
    size_t splashFrom = SplashRecords().size(), linesFrom = CaptionLines().size();
    size_t hotplugFrom = Lines("hotplug.jsonl").size(), serverFrom = server_->log().size();
    ASSERT_NO_FATAL_FAILURE(StartSplash());
    Open();
    ShowWindow(host_->m_hWnd, SW_HIDE);
    std::vector<std::string> tips;
    drv::OnModal(L"LAYOUTGLOBAL:XML_TIP", {[&] { tips.push_back(Tip()), drv::Click(L"btn_no"); }});
    AddCaption();
    ASSERT_TRUE(drv::WaitFor([&] { return host_->ready > 0; }, 20000));
    drv::PumpUntilIdle();
    drv::ClearSteps();
    EXPECT_EQ(host_->ready, 1);
    EXPECT_EQ(host_->closes, 0);
    EXPECT_TRUE(tips.empty());  // a silent check shows nothing when there is nothing new
    // Only the module's start shows the window.
    EXPECT_EQ(IsWindowVisible(host_->m_hWnd) != FALSE, c.moduleStarts);
    std::vector<std::string> splash = SplashRecords();
    EXPECT_EQ(std::vector<std::string>(splash.begin() + static_cast<long>(splashFrom), splash.end()), c.splash);
    std::vector<std::string> lines = CaptionLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(linesFrom), lines.end()), c.lines);
    wchar_t title[64] = {};
    GetWindowTextW(host_->m_hWnd, title, 64);
    EXPECT_EQ(std::wstring(title), L"栖云重装助手");
    EXPECT_EQ(std::wstring(Part(L"part_caption")->FindChildByName(L"text_title")->GetWindowText()), title);
    EXPECT_EQ(CDlgOwnerStack::Instance().GetMainWindow(), host_->m_hWnd);
    EXPECT_EQ(CMainThreadDispatcher::Instance().GetWindow(), host_->m_hWnd);
    // The plug-in module starts either way and hears code 0; the release comes with the caption.
    EXPECT_EQ(Calls("hotplug.jsonl", "Notify", hotplugFrom), std::vector<std::string>{R"([0,""])"});
    caption_.reset();
    EXPECT_EQ(Calls("hotplug.jsonl", "Release", hotplugFrom).size(), 1u);
    // The configuration request is the module's start; the check asks nothing more.
    size_t configs = 0;
    std::vector<nlohmann::json> log = server_->log();
    for (size_t i = serverFrom; i < log.size(); ++i)
      configs += log[i].value("target", "").rfind("/Index/Config/", 0) == 0;
    EXPECT_EQ(configs, 1u);
    Close();
  }
}

// The updater is a child that ends at once, in a program folder of the test's own.
class CaptionUpdate : public BarsTest {
 protected:
  void Prepare() override {
    char dir[] = "/tmp/qxprogram-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    program_ = dir;
    for (const char* module : {"WvUser.dll", "WvHotPlug.dll"})
      fs::copy_file(qx::test::BinDir() + "/" + module, program_ / module);
    fs::copy_file(qx::test::BinDir() + "/qx-testchild", program_ / "WvUp.exe");
    machine_.Set("mounts", Json::array({Json::object(
                               {{"path", "C:\\Program Files\\QXReNewSystem\\bin"}, {"target", program_.string()}})}));
  }
  void TearDown() override {
    BarsTest::TearDown();
    fs::remove_all(program_);
  }
  fs::path program_;
};

TEST_F(CaptionUpdate, AnAcceptedUpdateClosesTheWindowWithoutReadyAndWithoutAQuestion) {
  Config({{"LatestVersion", "351"}});
  std::vector<std::string> tips;
  OnTips(&tips, L"btn_ok");
  Open();
  AddCaption();
  ASSERT_TRUE(drv::WaitFor([&] { return host_->closes > 0; }, 20000));
  drv::PumpUntilIdle();
  EXPECT_EQ(tips, std::vector<std::string>{"提示 | 检测到新版本，是否关闭软件并更新？ | 更新 取消"});
  EXPECT_EQ(host_->ready, 0);
  EXPECT_TRUE(caption_->IsClosingForUpdate());
  EXPECT_EQ(CaptionLines(), (std::vector<std::string>{"caption: user module 1", "caption: update started"}));
  // Closing now needs no answer; the plug-in module still hears of it.
  EXPECT_EQ(caption_->OnCloseProgram(true), 1);
  EXPECT_EQ(tips.size(), 1u);
  drv::ClearSteps();
}

class CaptionCommands : public BarsTest {};

TEST_F(CaptionCommands, MenuCommandsOpenTheirPagesAndOnlyWebAddressesReachTheShell) {
  const std::string site = server_->url() + "/site/";
  struct Case {
    const char* what;
    int id;
    const char* jcurl;
    bool updateFlag;
    std::vector<std::string> opened;
    std::vector<int> kinds;
    std::vector<std::string> tips;
  } cases[] = {
      {"1: the server's tutorial", 1, "http://tutor.example/a?b=1", true, {"http://tutor.example/a?b=1"}, {}, {}},
      {"1: a file link is refused", 1, "file:///etc/passwd", true, {site + "support/course/sysrenew"}, {}, {}},
      {"1: none: the built-in page", 1, "", true, {site + "support/course/sysrenew"}, {}, {}},
      {"3: feedback", 3, "", true, {}, {10}, {}},
      {"6: about", 6, "", true, {}, {5}, {}},
      {"4: the check", 4, "", true, {}, {}, {"提示 | 当前已是最新版！ | 确认"}},
      {"4 with the flag off", 4, "", false, {}, {}, {}},
      {"666 is the main window's", 666, "", true, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config({{"jcurl", c.jcurl}});
    ASSERT_NO_FATAL_FAILURE(StartCaption());
    caption_->SetUpdateMenuFlag(c.updateFlag);
    size_t opensFrom = Lines("shellexecute.jsonl").size();
    std::vector<int> kinds;
    std::vector<std::string> tips;
    OnWebDialogs(&kinds);
    OnTips(&tips, L"btn_ok");
    SendMessageW(host_->m_hWnd, WM_COMMAND, static_cast<WPARAM>(c.id), 0);
    drv::PumpUntilIdle();
    drv::ClearSteps();
    EXPECT_EQ(ShellOpens(opensFrom), c.opened);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(tips, c.tips);
    EXPECT_EQ(host_->commands, std::vector<int>{c.id});
    Close();
  }
}

TEST_F(CaptionCommands, LoginErrorsShowTheirTextsAndTheAnswerSaysWhetherToLogInAgain) {
  ASSERT_NO_FATAL_FAILURE(StartCaption());
  const std::string again = "重新登录 取消";
  struct Case {
    int code;
    const wchar_t* button;
    std::string tip;
    bool result;
  } cases[] = {
      {-10001, L"btn_ok", "提示 | 网络异常，请重新登录 | " + again, true},
      {-10002, L"btn_no", "提示 | 服务器json解析异常，请重新登录 | " + again, false},
      {-1, L"btn_ok", "提示 | 用户信息返回异常，请重新登录 | " + again, true},
      {500, L"btn_ok", "提示 | 当前账号已达到最大的同时登录设备数 | " + again, true},
      {-10006, L"btn_ok", "提示 | 无法同步用户信息 | " + again, true},
      {-14, L"btn_ok",
       "提示 | ID：13800000000 你的账户存在异常退款行为，我们已暂\n时限制登录，如有异议，请联系客服 | 重新登录 "
       "联系客服",
       true},
      {777, L"btn_no", "提示 | 未知的错误，请联系客服 | " + again, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::string> tips;
    OnTips(&tips, c.button);
    EXPECT_EQ(caption_->ShowLoginError(c.code), c.result);
    drv::ClearSteps();
    EXPECT_EQ(tips, std::vector<std::string>{c.tip});
  }
  // 1 is no error.
  std::vector<std::string> tips;
  OnTips(&tips, L"btn_ok");
  EXPECT_FALSE(caption_->ShowLoginError(1));
  drv::ClearSteps();
  EXPECT_TRUE(tips.empty());
}

TEST_F(CaptionCommands, ContactKeepsTheRentalTipOpenAndASecondErrorIsDropped) {
  ASSERT_NO_FATAL_FAILURE(StartCaption());
  size_t callsFrom = Lines("usermodule.jsonl").size();
  bool inner = true;
  std::string tip;
  drv::OnModal(L"LAYOUTGLOBAL:XML_TIP", {[&] {
                 drv::PumpUntilIdle();
                 tip = Tip();
                 inner = caption_->ShowLoginError(-10);
                 EXPECT_TRUE(drv::Click(L"btn_no"));
                 drv::PumpUntilIdle();
                 EXPECT_NE(drv::Find(L"wnd_tip"), nullptr);
                 EXPECT_TRUE(drv::Click(L"btn_ok"));
                 drv::PumpUntilIdle();
               }});
  EXPECT_TRUE(caption_->ShowLoginError(-13));
  drv::ClearSteps();
  EXPECT_EQ(tip,
            "提示 | ID：13800000000 您的账户涉嫌租借账号行为，我们已暂\n时限制登录，如有异议，请联系客服 | 重新登录 "
            "联系客服");
  EXPECT_FALSE(inner);
  EXPECT_EQ(Calls("usermodule.jsonl", "OpenCustomerService", callsFrom),
            std::vector<std::string>{R"(["栖云重装助手","pc_button",0,")" + server_->url() + R"(/"])"});
}

TEST_F(CaptionCommands, TheModulesAndPagesMessagesOpenTheirDialogs) {
  ASSERT_NO_FATAL_FAILURE(StartCaption());
  struct Case {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::vector<int> kinds;
    std::vector<std::string> tips;
  } cases[] = {
      {"0x48E, 4: login then the user centre", WM_WKE_USER_LOGIN, 4, 0, {1, 4}, {}},
      {"0x48E, other: login alone", WM_WKE_USER_LOGIN, 1, 0, {1}, {}},
      {"0x490 without a login page", WM_WKE_QQ_LOGIN, 0, 0, {}, {}},
      {"31028, 0: nothing", WM_USER_LOGIN_ERROR, 0, 0, {}, {}},
      {"31028, 1: no tip", WM_USER_LOGIN_ERROR, 0, 1, {}, {}},
      {"31028, -10: the tip, then login",
       WM_USER_LOGIN_ERROR,
       0,
       -10,
       {1},
       {"提示 | 当前账号已达到最大的同时登录设备数 | 重新登录 取消"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> kinds;
    std::vector<std::string> tips;
    OnWebDialogs(&kinds);
    OnTips(&tips, L"btn_ok");
    PostMessageW(host_->m_hWnd, c.message, c.wParam, c.lParam);
    drv::PumpUntilIdle();
    drv::ClearSteps();
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(tips, c.tips);
  }
}

TEST_F(CaptionCommands, TheLoginPageRunsScriptsOnlyFromRecordsBeingSentAndOpensQQLogin) {
  ASSERT_NO_FATAL_FAILURE(StartCaption());
  std::vector<int> kinds;
  std::string sent, forged;
  bool qq = false;
  drv::OnModal(L"LAYOUTGLOBAL:XML_DLG_QQ_LOGIN", {[&] {
                 qq = true;
                 static_cast<SDlgBase*>(drv::HostOf(drv::Find(L"wke_login")))->EndDialog(0);
               }});
  OnWebDialogs(&kinds, [&](SDlgWke& dlg) {
    auto* web = dlg.FindChildByName2<SWkeWebkit>(L"wke_test");
    EXPECT_TRUE(qx::test::PumpDriverUntil([&] { return dlg.GetLoadState() == 0; }));
    const std::wstring script = L"document.title = 'sent'";
    CopyDataMsg msg;
    msg.code = 20000;
    msg.text_ptr = script.c_str();
    SendCopyDataMsg(msg, host_->m_hWnd, 0);
    sent = qx::test::PageJs(web, "document.title");
    // The same record again, no longer being sent: its address is not read.
    const std::wstring other = L"document.title = 'forged'";
    msg.text_ptr = other.c_str();
    COPYDATASTRUCT data{0, sizeof msg, &msg};
    SendMessageW(host_->m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    forged = qx::test::PageJs(web, "document.title");
    SendMessageW(host_->m_hWnd, WM_WKE_QQ_LOGIN, 0, 0);
    drv::PumpUntilIdle();
    dlg.EndDialog(0);
  });
  EXPECT_EQ(caption_->ShowLogin(0), 0);
  drv::ClearSteps();
  EXPECT_EQ(kinds, std::vector<int>{1});
  EXPECT_EQ(sent, "sent");
  EXPECT_EQ(forged, "sent");
  EXPECT_TRUE(qq);
  EXPECT_EQ(caption_->GetWebDialog(), nullptr);
}

TEST_F(CaptionCommands, CloseAsksOnlyWhenToldAndTheModuleHearsOfAConfirmedClose) {
  ASSERT_NO_FATAL_FAILURE(StartCaption());
  struct Case {
    bool ask;
    const wchar_t* button;
    int result;
    std::vector<std::string> tips;
    size_t notified;
  } cases[] = {
      {true, L"btn_ok", 1, {"提示 | 是否关闭客户端? | 确定 取消"}, 1},
      {true, L"btn_no", 2, {"提示 | 是否关闭客户端? | 确定 取消"}, 0},
      {true, L"btn_close", 8, {"提示 | 是否关闭客户端? | 确定 取消"}, 0},
      {false, L"btn_ok", 1, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Unicode2Utf8Str(c.button));
    size_t from = Lines("hotplug.jsonl").size();
    std::vector<std::string> tips;
    OnTips(&tips, c.button);
    EXPECT_EQ(caption_->OnCloseProgram(c.ask), c.result);
    drv::ClearSteps();
    EXPECT_EQ(tips, c.tips);
    EXPECT_EQ(Calls("hotplug.jsonl", "Notify", from), std::vector<std::string>(c.notified, R"([6,""])"));
  }
}

TEST_F(CaptionCommands, TheSignButtonFollowsTheUserAndWithoutTheServerAsksTheHostToClose) {
  ASSERT_NO_FATAL_FAILURE(StartCaption());
  SCtrlPart* part = Part(L"part_caption");
  SWindow* sign = part->FindChildByName(L"btn_sign");
  SWindow* head = part->FindChildByName(L"img_head");
  caption_->RefreshUserPanel();
  EXPECT_EQ(std::wstring(sign->GetWindowText()), L"个人中心");
  EXPECT_TRUE(head->IsVisible(FALSE));
  // Signed in: the user centre.
  std::vector<int> kinds;
  OnWebDialogs(&kinds);
  EXPECT_TRUE(drv::Click(L"btn_sign"));
  drv::PumpUntilIdle();
  drv::ClearSteps();
  EXPECT_EQ(kinds, std::vector<int>{4});
  // A pending login error: its tip, then the login page.
  std::ofstream(machine_.Root() + "/drives/C/ProgramData/QXReNewSystem/usermodule.json")
      << R"({"session":"S1","login_error":-10})";
  kinds.clear();
  std::vector<std::string> tips;
  OnWebDialogs(&kinds);
  OnTips(&tips, L"btn_ok");
  EXPECT_TRUE(drv::Click(L"btn_sign"));
  drv::PumpUntilIdle();
  drv::ClearSteps();
  EXPECT_EQ(tips, std::vector<std::string>{"提示 | 当前账号已达到最大的同时登录设备数 | 重新登录 取消"});
  EXPECT_EQ(kinds, std::vector<int>{1});
  // Signed out, the module is the server's visitor: the user centre (whose visitor page sends it on
  // to the login), no tip.
  SignIn(false);
  caption_->RefreshUserPanel();
  EXPECT_EQ(std::wstring(sign->GetWindowText()), L"登录");
  EXPECT_FALSE(head->IsVisible(FALSE));
  kinds.clear();
  tips.clear();
  OnWebDialogs(&kinds);
  OnTips(&tips, L"btn_ok");
  EXPECT_TRUE(drv::Click(L"btn_sign"));
  drv::PumpUntilIdle();
  drv::ClearSteps();
  EXPECT_EQ(kinds, std::vector<int>{4});
  EXPECT_TRUE(tips.empty());
  EXPECT_EQ(host_->closes, 0);
  // A module that never reached the server (none answers there from the start): no id, the
  // network tip and a close request through the host's guard.
  WritePrivateProfileStringW(L"Service", L"app_base", L"https://127.0.0.1:1/", GetServiceIniPath().c_str());
  ServiceSettings::Reset();
  ASSERT_NO_FATAL_FAILURE(StartCaption());
  sign = Part(L"part_caption")->FindChildByName(L"btn_sign");
  EXPECT_EQ(std::wstring(sign->GetWindowText()), L"登录");
  kinds.clear();
  OnWebDialogs(&kinds);
  OnTips(&tips, L"btn_ok");
  EXPECT_TRUE(drv::Click(L"btn_sign"));
  drv::PumpUntilIdle();
  drv::ClearSteps();
  EXPECT_EQ(tips, std::vector<std::string>{"栖云重装助手 | 网络异常，请重启软件后重试！ | 确定"});
  EXPECT_TRUE(kinds.empty());
  EXPECT_EQ(host_->closes, 1);
}

// The sign button as a visitor meets it, through the server's pages in the engine: the visitor's
// user centre hands over to the login page, a sign-in with the server's account ends it, the
// caption turns to the user and the user centre shows the account.
TEST_F(CaptionCommands, AVisitorSignsInFromTheCaptionAndTheCaptionFollows) {
  server_->put_data("accounts.json", qx::test::AccountsFile("13800000000", "Right-pass1", "10087"));
  SignIn(false);
  ASSERT_NO_FATAL_FAILURE(StartCaption());
  SWindow* sign = Part(L"part_caption")->FindChildByName(L"btn_sign");
  EXPECT_EQ(std::wstring(sign->GetWindowText()), L"登录");
  std::vector<int> kinds;
  std::string centreUser;
  std::wstring signAtCentre;
  bool done = false;
  auto page = [](SDlgWke& dlg) { return dlg.FindChildByName2<SWkeWebkit>(L"wke_test"); };
  auto current = [] { return dynamic_cast<SDlgWke*>(drv::HostOf(drv::Find(L"wke_test"))); };
  // The last: the user centre, once it shows the account.
  auto centre = [&] {
    SDlgWke* dlg = current();
    ASSERT_NE(dlg, nullptr);
    kinds.push_back(dlg->GetPageKind());
    EXPECT_TRUE(qx::test::PumpDriverUntil([&] {
      centreUser = qx::test::PageJs(page(*dlg), "document.getElementById('uc_uid').textContent");
      signAtCentre = sign->GetWindowText();
      return centreUser == "10087" && signAtCentre == L"个人中心";
    }));
    dlg->EndDialog(0);
    done = true;
  };
  // The login page: the server's account typed in, then the button.
  auto login = [&] {
    SDlgWke* dlg = current();
    ASSERT_NE(dlg, nullptr);
    kinds.push_back(dlg->GetPageKind());
    drv::OnModal(L"LAYOUTGLOBAL:XML_WKEDLG", {centre});
    ASSERT_TRUE(qx::test::PumpDriverUntil([&] { return dlg->GetLoadState() == 0; }));
    qx::test::PageJs(page(*dlg),
                     "document.getElementById('login_phone').value = '13800000000';"
                     "document.getElementById('login_password').value = 'Right-pass1'; 0");
    EXPECT_TRUE(qx::test::ClickPageElement(page(*dlg), "#login_submit"));
  };
  // The first: the visitor's user centre, which closes itself.
  drv::OnModal(L"LAYOUTGLOBAL:XML_WKEDLG", {[&] {
                 SDlgWke* dlg = current();
                 ASSERT_NE(dlg, nullptr);
                 kinds.push_back(dlg->GetPageKind());
                 drv::OnModal(L"LAYOUTGLOBAL:XML_WKEDLG", {login});
               }});
  std::vector<std::string> tips;
  OnTips(&tips, L"btn_ok");
  EXPECT_TRUE(drv::Click(L"btn_sign"));
  EXPECT_TRUE(qx::test::PumpDriverUntil([&] { return (done || !tips.empty()) && !caption_->GetWebDialog(); }, 60000));
  drv::ClearSteps();
  EXPECT_TRUE(tips.empty());
  EXPECT_EQ(kinds, (std::vector<int>{4, 1, 4}));
  EXPECT_EQ(centreUser, "10087");
  EXPECT_EQ(signAtCentre, L"个人中心") << "the caption turned while the user centre was open";
  EXPECT_EQ(std::wstring(sign->GetWindowText()), L"个人中心");
  EXPECT_TRUE(Part(L"part_caption")->FindChildByName(L"img_head")->IsVisible(FALSE));
  EXPECT_EQ(Calls("usermodule.jsonl", "LoginFinished").size(), 1u);
}

// The avatar's loader posts its message to the host; only the caption hands it to "img_head",
// which then paints the picture over the placeholder.
TEST_F(CaptionCommands, TheAvatarsLoadedMessageReachesTheAvatar) {
  ASSERT_NO_FATAL_FAILURE(StartCaption());
  fs::create_directories(machine_.Root() + "/drives/C/img");
  fs::copy_file(qx::test::SourceDir() + "/resources/images/COLOR_GRAY.png", machine_.Root() + "/drives/C/img/a.png");
  caption_->RefreshUserPanel();
  drv::PumpUntilIdle();
  SWindow* head = Part(L"part_caption")->FindChildByName(L"img_head");
  ASSERT_TRUE(head->IsVisible(TRUE));
  RECT r = head->GetWindowRect();
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  const uint32_t placeholder = drv::Pixel(host_->m_hWnd, x, y);
  head->SetAttribute(L"url", L"file:///C:/img/a.png", FALSE);
  EXPECT_TRUE(drv::WaitFor([&] { return drv::Pixel(host_->m_hWnd, x, y) == 0xFFF2F2F2u; }, 5000))
      << std::hex << placeholder << " " << drv::Pixel(host_->m_hWnd, x, y);
}

TEST_F(CaptionCommands, WithTheAccountSwitchOffTheUserButtonsHide) {
  Config({{"AccountSwitch", "0"}});
  ASSERT_NO_FATAL_FAILURE(StartCaption());
  caption_->RefreshUserPanel();
  EXPECT_FALSE(Part(L"part_caption")->FindChildByName(L"btn_sign")->IsVisible(FALSE));
  EXPECT_FALSE(Part(L"part_caption")->FindChildByName(L"img_head")->IsVisible(FALSE));
}

}  // namespace
}  // namespace barstest
