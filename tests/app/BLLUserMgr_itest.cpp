// The account facade over the project-built user module, against the maker's server.
#include "BLLUserMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <functional>
#include <thread>

#include "ProductConfig.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "StatEvents.h"
#include "StringConvert.h"
#include "UserModule.h"
#include "debug_lines.h"
#include "http/HttpClient.h"
#include "maker_fixture.h"
#include "qx/clock.h"
#include "qx/testing.h"
#include "untouched.h"

namespace {

const char kConfig[] = R"({"code":200,"data":{"LatestVersion":"351","ReportSwitch":"1","PageFailReport":"1",)"
                       R"("ThunderDownloadSpeed":"DOWNS-WIN-UE30XD","LoadInfo":"{}"}})";

int Status(const std::wstring& url) {
  async_http_client::HttpClient client(Unicode2Utf8Str(url));
  auto r = client.Get();
  return r.code == 0 && r ? r->status : -r.code;
}

class UserMgr : public qx::test::WithMakerServer {
 protected:
  void SetUp() override {
    server_->put_data("config.json", kConfig);
    std::remove((server_->data_dir() + "/stats.jsonl").c_str());
    Install(machine_.Root());
  }
  static UserMgrTexts Texts() {
    const ServiceSettings& s = ServiceSettings::Load();
    std::wstring key = Utf82UnicodeStr(s.app_key);
    return {L"QXReNewSystem",
            GetConfigIniPath(),
            L"350",
            L"001",
            L"119",
            key,
            Utf82UnicodeStr(s.app_base),
            Utf82UnicodeStr(s.web_manager_base),
            L"https://example.invalid/",
            L"119350000",
            key,
            L"",
            L"",
            L"",
            L""};
  }

  qx::test::TempMachine machine_;
};

TEST_F(UserMgr, InitRunsOnceAndStartLoadsTheServerConfiguration) {
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  EXPECT_EQ(CBLLUserMgr::Instance(), mgr);
  ASSERT_TRUE(mgr->Init(Texts()));
  UserMgrTexts other = Texts();
  other.channelId = L"777";
  EXPECT_FALSE(mgr->Init(other));
  EXPECT_EQ(mgr->Texts().channelId, L"001");
  EXPECT_TRUE(mgr->Start(nullptr, other, false, false));
  EXPECT_STREQ(mgr->GetServerConfig()->GetLatestVersion(), L"351");
  EXPECT_STREQ(mgr->GetClientInfo()->GetVersionInformation(), L"119350001");
  std::wstring mid = mgr->GetClientInfo()->GetMachineId();
  EXPECT_EQ(mid.size(), 35u);
  EXPECT_EQ(mgr->GetClientInfo()->GetMachineId(), mid);  // kept in config.ini
  EXPECT_EQ(GetDownloadCdnPath(), L"/DOWNS-WIN-UE30XD");
  SignParams p;
  SignRequestParamsFromModule(p);
  EXPECT_EQ(p.at("m_id"), Unicode2Utf8Str(mid));
  EXPECT_EQ(p.at("version_information"), "119350001");
}

// An answer that holds no configuration leaves Start false, and the module says what was wrong
// on the debugger output; a member of another kind (a "code" text) never throws out of it.
TEST_F(UserMgr, AnUnreadableConfigurationSaysWhatWasWrong) {
  struct Case {
    const char* what;
    const char* answer;
    const char* said;  // after "WvUser: server configuration: "
  } cases[] = {
      {"not JSON", "<html>", "not JSON: parse error at line 1, column 1: syntax error while parsing value"},
      {"cut short", R"({"code":200,"data":{"LatestVersion":"35)",
       "not JSON: parse error at line 1, column 40: syntax error while parsing value - invalid string: "
       "missing closing quote; last read: '\"35'"},
      {"an array", "[200]", "the answer: array, not an object"},
      {"code missing", R"({"data":{}})", "code: missing"},
      {"code as a string", R"({"code":"200","data":{"LatestVersion":"351"}})", "code: string, not an integer"},
      {"code 500", R"({"code":500,"data":{}})", "code: 500, not 200"},
      {"data missing", R"({"code":200})", "data: missing"},
      {"data an array", R"({"code":200,"data":["351"]})", "data: array, not an object"},
      {"a value of no text", R"({"code":200,"data":{"LatestVersion":{"v":"351"}}})",
       "data.LatestVersion: object, not a string or a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_->put_data("config.json", c.answer);
    Forget();
    qx::test::DebugLines log;
    EXPECT_FALSE(CBLLUserMgr::Instance()->Start(nullptr, Texts(), false, false));
    EXPECT_TRUE(log.Has(std::string("WvUser: server configuration: ") + c.said))
        << ::testing::PrintToString(log.Texts());
  }
  // A number stands for its digits.
  server_->put_data("config.json", R"({"code":200,"data":{"LatestVersion":351,"ForceUpdate":1}})");
  Forget();
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  ASSERT_TRUE(mgr->Start(nullptr, Texts(), false, false));
  EXPECT_STREQ(mgr->GetServerConfig()->GetLatestVersion(), L"351");
  EXPECT_STREQ(mgr->GetServerConfig()->GetValue(L"ForceUpdate"), L"1");
}

TEST_F(UserMgr, StatisticsReachTheServerWhenTheFacadeGoes) {
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  ASSERT_TRUE(mgr->Start(nullptr, Texts(), false, false));
  SendStatEvent(L"MainWnd", L"", L"process", {}, L"parameter");
  SendStatEvent(L"MainWnd", L"", L"user_device", {{L"event_type", L"device"}, {L"network_0", L"x"}}, L"parameter");
  ReportWebPageLoadFail(L"https://例え.jp/");
  CBLLUserMgr::Release();  // stops the sender, which posts what it holds
  auto lines = qx::test::JsonLines(server_->data_dir() + "/stats.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["log_type"], "1");
  EXPECT_EQ(lines[0]["content"].dump(),
            R"({"button":"","ext_data":{"event_type":"parameter"},"type":"process","window":"MainWnd"})");
  EXPECT_EQ(lines[1]["content"]["ext_data"]["event_type"], "device");
  EXPECT_EQ(lines[2]["log_type"], "3");
  EXPECT_EQ(lines[2]["content"]["ext_data"]["url"], "aHR0cHM6Ly/kvovjgYguanAv");  // Base64 of the UTF-8 bytes
}

TEST_F(UserMgr, StopGivesAPostThatHangsTwoSecondsOfTheClockAndThenDropsIt) {
  machine_.Set("clock", {{"mode", "manual"}});
  ASSERT_EQ(qx::clock::CurrentMode(), qx::clock::Mode::Manual);
  server_->put_data("faults.json", R"([{"path": "/stat/report", "delay_ms": 60000}])");
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  ASSERT_TRUE(mgr->Start(nullptr, Texts(), false, false));
  SendStatEvent(L"MainWnd", L"", L"process", {}, L"parameter");
  size_t waiters = qx::clock::Waiters();
  std::atomic<bool> stopped{false};
  std::thread stop([&] {
    mgr->GetStatSender()->Stop();
    stopped = true;
  });
  while (!stopped && qx::clock::Waiters() <= waiters) std::this_thread::yield();  // Stop waits on the clock
  EXPECT_FALSE(stopped);
  qx::clock::Advance(1999);
  EXPECT_FALSE(stopped);
  qx::clock::Advance(1);
  stop.join();
  server_->put_data("faults.json", "[]");
  auto calls = qx::test::JsonLines(machine_.Path("out/usermodule.jsonl"));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back()["call"], "StatPostFailed");
  EXPECT_TRUE(qx::test::JsonLines(server_->data_dir() + "/stats.jsonl").empty());
}

TEST_F(UserMgr, PageAddressesAreSignedAndAnAlteredOneIsRefused) {
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  ASSERT_TRUE(mgr->Start(nullptr, Texts(), false, false));
  struct Case {
    const char* what;
    std::wstring url;
  } cases[] = {
      {"service notification", mgr->GetServiceNotificationUrl()},
      {"feedback", mgr->GetFeedbackUrl()},
      {"about", mgr->GetAboutUrl()},
      {"user centre", mgr->GetUserCenterUrl()},
      {"merge", mgr->GetMergeLoginUrl(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Status(c.url), 200);
    std::wstring altered = c.url;
    altered.replace(altered.find(L"data=") + 5, 3, L"%7B");  // the same text, now not what was signed
    altered.insert(altered.find(L"data=") + 8, L"%20");
    EXPECT_EQ(Status(altered), 403);
  }
  EXPECT_EQ(mgr->GetMergeLoginUrl(5).find(L"loginFlag"), std::wstring::npos);
  EXPECT_NE(mgr->GetMergeLoginUrl(2).find(L"loginFlag"), std::wstring::npos);
}

TEST_F(UserMgr, IsLoggedInReadsTheStoredSessionElseHandsOverTheWindows) {
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  ASSERT_TRUE(mgr->Init(Texts()));
  EXPECT_FALSE(mgr->IsLoggedIn());
  auto calls = qx::test::JsonLines(machine_.Path("out/usermodule.jsonl"));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back()["call"], "SetSession");
  EXPECT_EQ(calls.back()["args"], nlohmann::json::array({"", 1}));
  server_->put_data("users.json", R"({"S1":{"u_id":"u\"1"}})");
  std::ofstream(machine_.Root() + "/drives/C/ProgramData/QXReNewSystem/usermodule.json") << R"({"session":"S1"})";
  EXPECT_TRUE(mgr->IsLoggedIn());
  EXPECT_STREQ(mgr->GetUserInfo()->GetUserId(), L"u\"1");
  std::wstring url = mgr->GetServiceNotificationUrl();
  EXPECT_EQ(Status(url), 200);  // a quote in the user id still makes JSON the server reads
}

TEST_F(UserMgr, TheUserIsTheServersUserOfTheStoredSession) {
  server_->put_data("users.json", R"({"S1":{"u_id":"10086","login_type":"wechat","user_type":"8"},"S3":{"u_id":7}})");
  struct Case {
    const char* what;
    const char* session;
    const wchar_t* id;
    const wchar_t* type;
    const wchar_t* userType;
  } cases[] = {
      {"known session", "S1", L"10086", L"wechat", L"8"},
      {"session nobody holds", "S2", L"", L"", L""},
      {"id of another kind", "S3", L"", L"", L""},
      {"signed out", "", L"", L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(machine_.Root() + "/drives/C/ProgramData/QXReNewSystem/usermodule.json")
        << nlohmann::json{{"session", c.session}}.dump();
    Forget();
    CBLLUserMgr* mgr = CBLLUserMgr::Instance();
    ASSERT_TRUE(mgr->Init(Texts()));
    EXPECT_STREQ(mgr->GetUserInfo()->GetUserId(), c.id);
    EXPECT_STREQ(mgr->GetUserInfo()->GetLoginType(), c.type);
    EXPECT_STREQ(mgr->GetUserInfo()->GetUserType(), c.userType);
  }
}

// An answer of another shape is the session's answer too: no user, and no new request for it.
TEST_F(UserMgr, AnAnswerOfAnotherShapeIsNoUserForTheWholeSession) {
  const std::string scripted = server_->data_dir() + "/user-answer.json";
  const char* answers[] = {"<html>", "[]", R"({"code":200,"data":"10086"})", R"({"code":200})"};
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    std::ofstream(machine_.Root() + "/drives/C/ProgramData/QXReNewSystem/usermodule.json") << R"({"session":"S1"})";
    server_->put_data("user-answer.json", answer);
    Forget();
    CBLLUserMgr* mgr = CBLLUserMgr::Instance();
    EXPECT_TRUE(mgr->Init(Texts()));
    EXPECT_STREQ(mgr->GetUserInfo()->GetUserId(), L"");
    server_->put_data("user-answer.json", R"({"code":200,"data":{"u_id":"10086"}})");
    EXPECT_STREQ(mgr->GetUserInfo()->GetUserId(), L"");
    EXPECT_STREQ(mgr->GetUserInfo()->GetLoginType(), L"");
  }
  std::remove(scripted.c_str());
}

TEST_F(UserMgr, ALoginErrorIsReadOnceAndTheSourceAndIdentityReachTheModule) {
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  ASSERT_TRUE(mgr->Init(Texts()));
  IUserInfo* user = mgr->GetUserInfo();
  int code = qx::test::kUntouched;
  EXPECT_FALSE(user->GetLoginError(&code));
  EXPECT_EQ(code, static_cast<int>(qx::test::kUntouched));
  std::ofstream(machine_.Root() + "/drives/C/ProgramData/QXReNewSystem/usermodule.json")
      << R"({"session":"S1","login_error":1004,"values":{"a":"kept"}})";
  EXPECT_TRUE(user->GetLoginError(&code));
  EXPECT_EQ(code, 1004);
  EXPECT_FALSE(user->GetLoginError(&code));
  EXPECT_STREQ(mgr->GetSettingStore()->GetValue(L"a"), L"kept");

  user->SetSourceCode(L"0");
  auto calls = qx::test::JsonLines(machine_.Path("out/usermodule.jsonl"));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back()["call"], "SetSourceCode");
  EXPECT_EQ(calls.back()["args"], nlohmann::json::array({"0"}));

  auto info = nlohmann::json::parse(Unicode2Utf8Str(mgr->GetUrlMaker()->GetSystemInfoJson()), nullptr, false);
  ASSERT_TRUE(info.is_object());
  EXPECT_EQ(info["m_id"], Unicode2Utf8Str(mgr->GetClientInfo()->GetMachineId()));
  EXPECT_EQ(info["version_information"], "119350001");
}

// The module's window, for the messages the module posts to it.
LRESULT CALLBACK QuietProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The web views' cookie jar beside config.ini, written aside and moved into place as curl does.
void PutJar(const std::string& machineRoot, const std::string& session) {
  const std::string jar = machineRoot + "/drives/C/ProgramData/QXReNewSystem/cookie.dat";
  std::ofstream(jar + ".new") << "# Netscape HTTP Cookie File\n"
                              << "other.example\tFALSE\t/\tTRUE\t0\tsession\tNOT-OURS\n"
                              << "#HttpOnly_127.0.0.1\tFALSE\t/\tTRUE\t0\tsession\t" << session << "\n";
  std::rename((jar + ".new").c_str(), jar.c_str());
}

// Waits (20 s of real time at most) until `done` holds.
bool Within20s(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The user state message (31024) with wParam 1 posted to the window.
bool LoginMessage(HWND window) {
  MSG msg{};
  bool got = Within20s([&] { return PeekMessageW(&msg, window, 31024, 31024, PM_REMOVE) != FALSE; });
  return got && msg.wParam == 1;
}

TEST_F(UserMgr, AModuleThatReachedTheServerIsItsVisitorAndTakesTheSessionALoginPageGot) {
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  ASSERT_TRUE(mgr->Init(Texts()));
  EXPECT_STREQ(mgr->GetUserInfo()->GetUserId(), L"") << "not reached yet";
  ASSERT_TRUE(mgr->Start(nullptr, Texts(), false, false));
  const std::wstring visitor = mgr->GetUserInfo()->GetUserId();
  ASSERT_FALSE(visitor.empty());
  std::ifstream in(server_->data_dir() + "/visitors.json");
  auto visitors = nlohmann::json::parse(in, nullptr, false);
  EXPECT_EQ(visitors.value(Unicode2Utf8Str(mgr->GetClientInfo()->GetMachineId()), ""), Unicode2Utf8Str(visitor));
  EXPECT_STREQ(mgr->GetUserInfo()->GetUserType(), L"");
  EXPECT_FALSE(mgr->GetUserInfo()->IsSignedIn());
  // The server keeps the machine's visitor.
  Forget();
  mgr = CBLLUserMgr::Instance();
  ASSERT_TRUE(mgr->Start(nullptr, Texts(), false, false));
  EXPECT_EQ(mgr->GetUserInfo()->GetUserId(), visitor);

  WNDCLASSW wc{};
  wc.lpfnWndProc = QuietProc;
  wc.lpszClassName = L"QxUserModuleWindow";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  mgr->SetModuleParam(window);
  server_->put_data("users.json", R"({"S9":{"u_id":"10087","user_type":"1","login_type":"phone"}})");
  // A session the server does not know is no login.
  qx::test::DebugLines debug;
  PutJar(machine_.Root(), "S8");
  EXPECT_TRUE(Within20s([&] { return debug.Count("WvUser: login: a session the server does not know") == 1; }));
  MSG msg{};
  EXPECT_FALSE(PeekMessageW(&msg, window, 31024, 31024, PM_REMOVE));
  EXPECT_EQ(mgr->GetUserInfo()->GetUserId(), visitor);
  PutJar(machine_.Root(), "S9");
  EXPECT_TRUE(LoginMessage(window));
  EXPECT_TRUE(mgr->GetUserInfo()->IsSignedIn());
  EXPECT_STREQ(mgr->GetSettingStore()->GetSession(), L"S9");
  EXPECT_STREQ(mgr->GetUserInfo()->GetUserId(), L"10087");
  EXPECT_STREQ(mgr->GetUserInfo()->GetUserType(), L"1");
  Forget();
  DestroyWindow(window);
}

TEST(UserMgrWithoutModule, GettersAreNullAndCallersFallBack) {
  qx::test::TempMachine m(nlohmann::json::parse(R"({"modules": [{"name": "WvUser.dll", "missing": true}]})"));
  CBLLUserMgr::Release();
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  EXPECT_EQ(mgr->GetClientInfo(), nullptr);
  EXPECT_EQ(mgr->GetStatSender(), nullptr);
  EXPECT_FALSE(mgr->Init({}));
  EXPECT_FALSE(mgr->Start(nullptr, {}, false, false));
  EXPECT_FALSE(mgr->IsLoggedIn());
  EXPECT_EQ(mgr->GetAboutUrl(), L"");
  EXPECT_EQ(GetDownloadCdnPath(), L"/downs-win-ph9dhk");
  EXPECT_FALSE(IsPageFailureReportOn());
  SendStatEvent(L"MainWnd", L"", L"click", {}, L"parameter");  // dropped, no failure
  SignParams p;
  SignRequestParamsFromModule(p);
  EXPECT_EQ(p.at("m_id"), Unicode2Utf8Str(GetMachineCode()));
  EXPECT_EQ(p.at("version_information"), "119350001");
  CBLLUserMgr::Release();
}

}  // namespace
