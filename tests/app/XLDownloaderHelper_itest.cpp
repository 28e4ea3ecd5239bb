// The P2SP downloader against the maker's server and dk.dll. The helper's state is the process's
// and UnInit ends the process, so each scenario runs in a child: a fork of this test (ending in
// UnInit) or `qxdev p2sp` (a restart of the program).
#include "XLDownloaderHelper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <filesystem>
#include <functional>
#include <sstream>

#include "BLLUserMgr.h"
#include "QXLog.h"
#include "ServiceSettings.h"
#include "host_files.h"
#include "maker_fixture.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "qxdev_child.h"
#include "run_tool.h"

namespace {

using qx::machine::Json;

constexpr size_t kSize = 3 * 1024 * 1024;
const char kFolder[] = "D:\\img";
// Clock seconds pass fast, so the download step's pauses do not hold the tests.
const Json kFastClock = {{"clock", {{"mode", "scaled"}, {"factor", 50}}}};

std::vector<std::string> Calls() {
  std::vector<std::string> calls;
  for (const auto& line : hostfs::JsonLines("out/vendor.jsonl")) calls.push_back(line.at("call"));
  return calls;
}

size_t Count(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

class XLDownloader : public qx::test::WithMakerServer {
 protected:
  static void SetUpTestSuite() {
    WithMakerServer::SetUpTestSuite();
    source_ = qx::test::RandomBytes(kSize, 28);
    server_->put_file("img.esd", source_);
    server_->put_file("kill.esd", source_);
    server_->put_data("config.json", R"({"code":200,"data":{"app_id_xl":"qx-p2sp","ReportSwitch":"0"}})");
  }
  void SetUp() override {
    // The child must share this test's machine folder: a fork, not a new run of the program.
    GTEST_FLAG_SET(death_test_style, "fast");
    server_->put_data("faults.json", "[]");
    std::remove((server_->data_dir() + "/p2sp.jsonl").c_str());
    Install(machine_.Root());
  }
  void TearDown() override {
    qx::faults::Clear();
    WithMakerServer::TearDown();
  }
  static std::string Url(const std::string& name = "img.esd") {
    return server_->url() + "/downs-win-ph9dhk/files/" + name;
  }
  // The scenario in a fork of this process with the log and the user module started; it ends in
  // UnInit, which must end the child with exit code 0.
  void InChild(const std::function<void()>& scenario) {
    EXPECT_EXIT(
        {
          QXLogInit::CLogMgr::Instance()->SetLogFolder(L"C:\\logs", QXLogInit::kLogId);
          QXLogInit::CLogMgr::Instance()->InitLogger(2, L"QXLog.log", QXLogInit::kLogId);
          InitUserMgrFromSettings();
          CBLLUserMgr::Instance()->Start(nullptr, CBLLUserMgr::Instance()->Texts(), false, false);
          scenario();
          XLDownloaderHelper::UnInit();
        },
        testing::ExitedWithCode(0), "");
  }
  // What the child wrote with Note, one value per name.
  static void Note(const std::string& name, const Json& value) {
    Json notes = Json::object();
    if (hostfs::Exists("notes.json")) notes = Json::parse(hostfs::Get("notes.json"));
    notes[name] = value;
    hostfs::Put("notes.json", notes.dump());
  }
  static Json Notes() { return Json::parse(hostfs::Get("notes.json")); }
  static std::string Log() { return hostfs::Get("drives/C/logs/QXLog.log"); }
  static std::string LastLogLine() {
    std::string log = Log();
    while (!log.empty() && log.back() == '\n') log.pop_back();
    return log.substr(log.rfind('\n') + 1);
  }
  static std::vector<nlohmann::json> TokenRequests() {
    return qx::test::JsonLines(server_->data_dir() + "/p2sp.jsonl");
  }
  // qxdev p2sp with the machine's settings.
  static qx::test::ToolResult Qxdev(std::vector<std::string> args) {
    args.insert(args.begin(), "p2sp");
    return qx::test::RunTool("qxdev", args);
  }
  // qxdev p2sp killed with SIGKILL once it reported `percent` or more.
  static void KillAt(int percent, std::vector<std::string> args) {
    args.insert(args.begin(), "p2sp");
    qx::test::QxdevChild child(args);
    for (std::string line = child.Line(); !line.empty(); line = child.Line())
      if (line.rfind("progress=", 0) == 0 && std::stoi(line.substr(9)) >= percent) break;
    child.Kill();
  }
  static std::vector<std::string> Rows() {
    auto r = Qxdev({"tasks"});
    std::vector<std::string> rows;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }

  qx::test::TempMachine machine_{kFastClock};
  static inline std::string source_;
};

TEST_F(XLDownloader, TheFirstTaskLogsInWithOneNonceAndTheNextReusesTheLogin) {
  InChild([] {
    Note("init", XLDownloaderHelper::Init());
    Note("first", XLDownloaderHelper::GetTaskID(kFolder, "a.esd", Url()));
    Note("second", XLDownloaderHelper::GetTaskID(kFolder, "b.esd", Url("b.esd")));
  });
  Json notes = Notes();
  EXPECT_EQ(notes["init"], true);
  EXPECT_EQ(notes["first"], 1);
  EXPECT_EQ(notes["second"], 2);
  auto requests = TokenRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["route"], "getLoginToken");
  EXPECT_EQ(requests[1]["route"], "getDownloadToken");
  EXPECT_EQ(requests[2]["route"], "getDownloadToken");
  EXPECT_EQ(requests[0]["nonce_str"], requests[1]["nonce_str"]);
  EXPECT_NE(requests[1]["nonce_str"], requests[2]["nonce_str"]);
  for (const nlohmann::json& r : requests) EXPECT_EQ(r["code"], 200);
  auto calls = Calls();
  EXPECT_EQ(Count(calls, "xl_dl_login"), 2u);  // the second with the cached token
  EXPECT_EQ(Count(calls, "xl_dl_set_task_token"), 2u);
  EXPECT_EQ(calls.back(), "xl_dl_uninit");
  EXPECT_TRUE(std::filesystem::is_directory(hostfs::Path("drives/C/ProgramData/QXReNewSystem/xldl_conf")));
}

TEST_F(XLDownloader, ARejectedCachedLoginFetchesOneNewTokenAndTwoRejectionsGiveZero) {
  struct Case {
    const char* what;
    std::vector<Json> rules;
    uint64_t second;
    size_t loginTokens;
  };
  const Case cases[] = {
      {"the cached login refused", {{{"call", "xl_dl_login"}, {"nth", 2}, {"error", 1}}}, 2, 2},
      {"the new login refused too",
       {{{"call", "xl_dl_login"}, {"nth", 2}, {"error", 1}}, {{"call", "xl_dl_login"}, {"nth", 3}, {"error", 1}}},
       0,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((server_->data_dir() + "/p2sp.jsonl").c_str());
    qx::test::TempMachine machine(kFastClock);
    Install(machine.Root());
    InChild([&c] {
      for (const Json& rule : c.rules) qx::faults::Add(rule);
      XLDownloaderHelper::Init();
      Note("first", XLDownloaderHelper::GetTaskID(kFolder, "a.esd", Url()));
      Note("second", XLDownloaderHelper::GetTaskID(kFolder, "b.esd", Url("b.esd")));
    });
    EXPECT_EQ(Notes()["first"], 1);
    EXPECT_EQ(Notes()["second"], c.second);
    size_t logins = 0;
    for (const nlohmann::json& r : TokenRequests()) logins += r["route"] == "getLoginToken";
    EXPECT_EQ(logins, c.loginTokens);
    EXPECT_EQ(Log().find("xl登录失败") != std::string::npos, c.second == 0);
  }
}

TEST_F(XLDownloader, UnreadableRepliesAndARefusedCreateGiveZeroWithTheirLogLines) {
  struct Case {
    const char* what;
    std::string faults;  // faults.json
    std::string appKey;  // service.ini's, when changed
    Json rule;
    const char* line;
    std::string loginReply;  // the server's whole login reply, when scripted
  };
  const Case cases[] = {
      {"a login reply that is not JSON", R"([{"path":"/XunLeiOpen/getLoginToken","status":200}])", "", nullptr,
       "xl登录失败", ""},
      {"a login reply without a token (bad sign)", "[]", std::string(32, 'K'), nullptr, "xl登录失败", ""},
      {"a login token that is a number", "[]", "", nullptr, "xl登录失败", R"({"code":200,"login_token":1234567890})"},
      {"a download-token reply of a refusal", R"([{"path":"/XunLeiOpen/getDownloadToken","status":401}])", "", nullptr,
       "xl创建任务失败", ""},
      {"the create refused", "[]", "", {{"call", "xl_dl_create_p2sp_task"}, {"error", 3}}, "xl创建任务失败", ""},
  };
  const std::string scripted = server_->data_dir() + "/p2sp-login.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine(kFastClock);
    Install(machine.Root());
    server_->put_data("faults.json", c.faults);
    std::remove(scripted.c_str());
    if (!c.loginReply.empty()) server_->put_data("p2sp-login.json", c.loginReply);
    if (!c.appKey.empty())
      WritePrivateProfileStringW(L"Keys", L"app_key", std::wstring(c.appKey.begin(), c.appKey.end()).c_str(),
                                 GetServiceIniPath().c_str());
    InChild([&c] {
      if (!c.rule.is_null()) qx::faults::Add(c.rule);
      XLDownloaderHelper::Init();
      Note("id", XLDownloaderHelper::GetTaskID(kFolder, "a.esd", Url()));
    });
    server_->put_data("faults.json", "[]");
    std::remove(scripted.c_str());
    EXPECT_EQ(Notes()["id"], 0);
    EXPECT_NE(Log().find(c.line), std::string::npos);
    auto calls = Calls();
    EXPECT_EQ(Count(calls, "xl_dl_set_task_token"), 0u);
    EXPECT_TRUE(Rows().empty());
  }
}

TEST_F(XLDownloader, UnInitStopsTheUnfinishedInBatchesAndEndsWithZero) {
  struct Case {
    const char* what;
    int tasks;
    bool init;
    Json rule;
    std::vector<std::pair<std::string, size_t>> tail;  // the calls after the last create, in runs
  };
  const Case cases[] = {
      {"30 unfinished",
       30,
       true,
       nullptr,
       {{"xl_dl_get_unfinished_tasks", 1},
        {"xl_dl_stop_task", 24},
        {"xl_dl_get_unfinished_tasks", 1},
        {"xl_dl_stop_task", 6},
        {"xl_dl_get_unfinished_tasks", 1},
        {"xl_dl_uninit", 1}}},
      {"none", 0, true, nullptr, {{"xl_dl_get_unfinished_tasks", 1}, {"xl_dl_uninit", 1}}},
      {"Init never called", 0, false, nullptr, {{"xl_dl_get_unfinished_tasks", 1}, {"xl_dl_uninit", 1}}},
      {"stops that do nothing",
       2,
       true,
       {{"call", "xl_dl_stop_task"}, {"error", 0}},
       {{"xl_dl_get_unfinished_tasks", 1},
        {"xl_dl_stop_task", 2},
        {"xl_dl_get_unfinished_tasks", 1},
        {"xl_dl_uninit", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine(kFastClock);
    Install(machine.Root());
    InChild([&c] {
      if (c.init) XLDownloaderHelper::Init();
      for (int i = 0; i < c.tasks; ++i) XLDownloaderHelper::GetTaskID(kFolder, "t" + std::to_string(i), Url());
      if (!c.rule.is_null()) qx::faults::Add(c.rule);
    });
    auto calls = Calls();
    auto last = std::find(calls.rbegin(), calls.rend(), c.tasks ? "xl_dl_set_task_token" : "xl_dl_set_upload_switch");
    std::vector<std::string> tail(last.base(), calls.end());
    if (!c.init) tail = calls;
    std::vector<std::pair<std::string, size_t>> runs;
    for (const std::string& call : tail) {
      if (runs.empty() || runs.back().first != call) runs.push_back({call, 0});
      ++runs.back().second;
    }
    EXPECT_EQ(runs, c.tail);
    EXPECT_EQ(Rows().size(), static_cast<size_t>(c.tasks));  // kept for the next start
  }
}

TEST_F(XLDownloader, AFailedUninitIsTheLastLogLineAndTheExitStaysZero) {
  InChild([] {
    XLDownloaderHelper::Init();
    qx::faults::Add({{"call", "xl_dl_uninit"}, {"error", 5}});
  });
  EXPECT_NE(LastLogLine().find("uninit xl sdk failed, error code: 5"), std::string::npos) << LastLogLine();
}

TEST_F(XLDownloader, AMissingModuleOrFunctionFailsInitAndGetTaskIdButNotTheExit) {
  struct Case {
    const char* what;
    Json module;
    const char* line;
  };
  const Case cases[] = {
      {"dk.dll missing", {{"name", "dk.dll"}, {"missing", true}}, "init xl sdk failed, error code: 126"},
      {"xl_dl_login hidden", {{"name", "dk.dll"}, {"hide", {"xl_dl_login"}}}, "init xl sdk failed, error code: 127"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine({{"clock", kFastClock["clock"]}, {"modules", {c.module}}});
    Install(machine.Root());
    InChild([] {
      Note("init", XLDownloaderHelper::Init());
      Note("id", XLDownloaderHelper::GetTaskID(kFolder, "a.esd", Url()));
    });
    EXPECT_EQ(Notes()["init"], false);
    EXPECT_EQ(Notes()["id"], 0);
    EXPECT_NE(Log().find(c.line), std::string::npos);
    EXPECT_NE(Log().find("xl登录失败"), std::string::npos);
  }
}

TEST_F(XLDownloader, AStoredTaskIsReusedWhileItsPartialFileLasts) {
  // Slow enough that every started task is still unfinished when the shutdown step comes.
  server_->put_data("faults.json", R"([{"path":"/downs-win-ph9dhk/files/img.esd","slow":100000}])");
  ASSERT_EQ(Qxdev({"uninit", Url(), kFolder, "a.esd"}).out, "task=1\nunfinished=1\n");
  ASSERT_EQ(Rows(), std::vector<std::string>{"a.esd|D:\\img|" + Url() + "|1"});
  // Each step a new process: the partial file is there, so the same task comes back.
  auto again = Qxdev({"uninit", Url(), kFolder, "a.esd"});
  EXPECT_EQ(again.out, "task=1\nreused\nunfinished=1\n");
  auto calls = Calls();
  EXPECT_EQ(Count(calls, "xl_dl_create_p2sp_task"), 1u);
  EXPECT_EQ(Count(calls, "xl_dl_set_task_token"), 2u);
  // Gone: the row goes and a new task takes its place.
  std::remove(hostfs::Path("drives/D/img/a.esd.xltd").c_str());
  EXPECT_EQ(Qxdev({"uninit", Url(), kFolder, "a.esd"}).out, "task=2\nunfinished=1\n");
  EXPECT_EQ(Rows(), std::vector<std::string>{"a.esd|D:\\img|" + Url() + "|2"});
  // Names are compared exactly, and bound as they are.
  EXPECT_EQ(Qxdev({"uninit", Url(), kFolder, "A.esd"}).out, "task=3\nunfinished=1\n");
  EXPECT_EQ(Qxdev({"uninit", Url(), kFolder, "it's;x"}).out, "task=4\nunfinished=1\n");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a.esd|D:\\img|" + Url() + "|2", "A.esd|D:\\img|" + Url() + "|3",
                                              "it's;x|D:\\img|" + Url() + "|4"}));
}

TEST_F(XLDownloader, ATaskDatabaseThatCannotOpenStillGivesAnAuthorisedTask) {
  // A folder where the database file should be (permissions do not hold back root, which CI is).
  ASSERT_TRUE(CreateDirectoryW(L"C:\\ProgramData\\QXReNewSystem\\xldk.dat", nullptr));
  auto r = Qxdev({"get", Url(), kFolder, "a.esd"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 7), "task=1\n");
  EXPECT_TRUE(std::filesystem::is_directory(hostfs::Path("drives/C/ProgramData/QXReNewSystem/xldk.dat")));
  EXPECT_EQ(Count(Calls(), "xl_dl_set_task_token"), 1u);
}

TEST_F(XLDownloader, ADownloadCompletesAndItsRecordGoes) {
  auto r = Qxdev({"get", Url(), kFolder, "a.esd"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.substr(0, 7), "task=1\n");
  EXPECT_NE(r.out.find("progress=100\n"), std::string::npos);
  const std::string md5 = hostfs::Md5sum(hostfs::Path("drives/D/img/a.esd"));
  EXPECT_EQ(md5, hostfs::Md5sum(server_->files_dir() + "/img.esd"));
  EXPECT_NE(r.out.find("status=8 bytes=" + std::to_string(kSize) + " md5=" + md5 + "\n"), std::string::npos);
  for (const char* gone : {"a.esd.xltd", "a.esd.xltd.cfg"})
    EXPECT_FALSE(hostfs::Exists("drives/D/img/" + std::string(gone)));
  EXPECT_TRUE(Rows().empty());
}

TEST_F(XLDownloader, AKilledDownloadResumesInTheSameTaskWithOneRangedRequest) {
  server_->put_data("faults.json", R"([{"path":"/downs-win-ph9dhk/files/kill.esd","slow":1000000}])");
  KillAt(40, {"get", Url("kill.esd"), kFolder, "a.esd"});
  server_->put_data("faults.json", "[]");
  const size_t kept = hostfs::Get("drives/D/img/a.esd.xltd").size();
  ASSERT_GT(kept, 0u);
  auto r = Qxdev({"get", Url("kill.esd"), kFolder, "a.esd"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.substr(0, 14), "task=1\nreused\n");
  EXPECT_EQ(hostfs::Md5sum(hostfs::Path("drives/D/img/a.esd")), hostfs::Md5sum(server_->files_dir() + "/kill.esd"));
  server_->await_log_target("/downs-win-ph9dhk/files/kill.esd");
  size_t ranged = 0;
  for (const nlohmann::json& e : server_->log())
    ranged += e.value("target", "") == "/downs-win-ph9dhk/files/kill.esd" && e.value("range", "") != "";
  EXPECT_EQ(ranged, 1u);
  EXPECT_EQ(server_->await_log_target("/downs-win-ph9dhk/files/kill.esd").value("range", ""),
            "bytes=" + std::to_string(kept) + "-");
}

TEST_F(XLDownloader, ATaskWithoutItsTokenFailsWhereThePlainRouteServesTheSameFile) {
  // The token never reaches the task: the CDN route refuses it, the plain route asks for none.
  machine_.Set("faults", Json::array({{{"call", "xl_dl_set_task_token"}, {"error", 1}}}));
  auto cdn = Qxdev({"get", Url(), kFolder, "a.esd"});
  EXPECT_EQ(cdn.exitCode, 1);
  EXPECT_EQ(cdn.out.substr(0, 7), "task=1\n");
  EXPECT_NE(cdn.out.find("status=9 bytes=0 "), std::string::npos) << cdn.out;
  EXPECT_TRUE(hostfs::Exists("drives/D/img/a.esd.xltd"));
  EXPECT_EQ(server_->await_log_target("/downs-win-ph9dhk/files/img.esd").value("status", 0), 403);
  auto plain = Qxdev({"get", server_->url() + "/files/img.esd", kFolder, "b.esd"});
  ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
  EXPECT_EQ(hostfs::Md5sum(hostfs::Path("drives/D/img/b.esd")), hostfs::Md5sum(server_->files_dir() + "/img.esd"));
  EXPECT_EQ(Count(Calls(), "xl_dl_set_task_token"), 2u);
}

TEST_F(XLDownloader, AServedFileReplacedBetweenRunsIsFetchedAgainFromTheStart) {
  struct Case {
    const char* what;
    const char* name;
    size_t size;  // of the file served on the second run
  };
  const Case cases[] = {
      {"a longer file", "swap1.esd", kSize + 100000},
      {"a shorter file, still longer than the part kept", "swap2.esd", kSize * 3 / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine(kFastClock);
    Install(machine.Root());
    const std::string target = "/downs-win-ph9dhk/files/" + std::string(c.name);
    server_->put_file(c.name, source_);
    server_->put_data("faults.json", R"([{"path":")" + target + R"(","slow":1000000}])");
    KillAt(40, {"get", Url(c.name), kFolder, "a.esd"});
    server_->put_data("faults.json", "[]");
    const size_t kept = hostfs::Get("drives/D/img/a.esd.xltd").size();
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, c.size);
    const std::string replaced = qx::test::RandomBytes(c.size, 29);
    server_->put_file(c.name, replaced);
    auto r = Qxdev({"get", Url(c.name), kFolder, "a.esd"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, 14), "task=1\nreused\n");
    EXPECT_TRUE(hostfs::Get("drives/D/img/a.esd") == replaced);
    EXPECT_NE(r.out.find("status=8 bytes=" + std::to_string(c.size) + " "), std::string::npos) << r.out;
    // The resume found another total and asked for the whole file again.
    EXPECT_EQ(server_->await_log_target(target).value("range", "?"), "");
    size_t ranged = 0;
    for (const nlohmann::json& e : server_->log())
      ranged += e.value("target", "") == target && e.value("range", "") == "bytes=" + std::to_string(kept) + "-";
    EXPECT_EQ(ranged, 1u);
  }
}

}  // namespace
