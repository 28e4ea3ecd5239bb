// The updater against the maker's server: a verified package replaces the program's files; a
// wrong answer sign, a damaged or cut package and a parent that does not end change nothing.
#include "updater.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "StringConvert.h"
#include "host_files.h"
#include "UpdateCheck.h"
#include "maker_fixture.h"
#include "manual_clock.h"
#include "qx/testing.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using qx::test::RunProgram;

const wchar_t kApp[] = L"C:\\App\\QXReNewSystem.exe";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = Slurp(e.path());
  return files;
}

// A process that has ended and been reaped: its id names nothing.
pid_t EndedPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class Updater : public qx::test::WithMakerServer {
 protected:
  static void SetUpTestSuite() {
    WithMakerServer::SetUpTestSuite();
    fs::path tree = fs::path(server_->data_dir()) / "package";
    fs::create_directories(tree / "docs");
    std::ofstream(tree / "version.txt", std::ios::binary) << "QXReNewSystem 351\r\n";
    std::ofstream(tree / "docs" / "changes.txt", std::ios::binary) << "new in 351\r\n";
    std::string zip = server_->files_dir() + "/update/351.zip";
    fs::create_directories(fs::path(zip).parent_path());
    auto made = RunProgram("/usr/bin/7z",
                           {"a", "-tzip", "-bd", zip, (tree / "version.txt").string(), (tree / "docs").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    packageSize_ = fs::file_size(zip);
    packageSha_ = RunProgram("/usr/bin/sha256sum", {zip}).out.substr(0, 64);
  }
  void SetUp() override {
    Install(machine_.Root());
    server_->put_data("update.json", R"({"version":"351","url":"{base}/files/update/351.zip","size":)" +
                                         std::to_string(packageSize_) + R"(,"sha256":")" + packageSha_ + R"("})");
    fs::remove(fs::path(server_->data_dir()) / "update-answer.json");
    fs::remove(fs::path(server_->data_dir()) / "faults.json");
    fs::create_directories(App());
    std::ofstream(App() / "version.txt", std::ios::binary) << "QXReNewSystem 350\r\n";
    std::ofstream(App() / "keep.txt", std::ios::binary) << "kept";
    fs::copy_file(qx::test::BinDir() + "/qx-testchild", App() / "QXReNewSystem.exe");
  }
  fs::path App() const { return machine_.Path("drives/C/App"); }
  std::wstring Switches(pid_t parent) const {
    return BuildUpdaterParams(Utf82UnicodeStr(server_->url() + "/"), L"119350001", kApp, static_cast<DWORD>(parent),
                              L"C:\\ProgramData\\QXReNewSystem\\config.ini");
  }
  std::vector<nlohmann::json> Steps() const { return qx::test::JsonLines(machine_.Path("out/updater.jsonl")); }
  // The program folder of the machine, with the user module and the updater.
  fs::path ProgramFolder() {
    fs::path program = machine_.Path("program");
    fs::create_directories(program);
    for (const char* file : {"WvUser.dll", "WvUp.exe"}) fs::copy_file(qx::test::BinDir() + "/" + file, program / file);
    machine_.Set("mounts", nlohmann::json::array(
                               {{{"path", "C:\\Program Files\\QXReNewSystem\\bin"}, {"target", program.string()}}}));
    return program;
  }
  // qxdev start update's dialog answered, then the updater's last step once it has ended (it runs
  // on after qxdev); "" when it never ends.
  std::string UpdateThroughQxdev() {
    server_->put_data("config.json",
                      R"({"code":200,"data":{"LatestVersion":"351","ForceUpdate":"0","LoadInfo":"{}"}})");
    auto run = qx::test::RunTool("qxdev", {"start", "update", "--click", "btn_ok"}, {"QX_MACHINE=" + machine_.Root()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "dialog: 提示 | 检测到新版本，是否关闭软件并更新？ | 更新 取消\nupdater started\n");
    auto last = [&]() -> std::string {
      std::vector<nlohmann::json> steps = Steps();
      return steps.empty() ? "" : steps.back()["step"].get<std::string>();
    };
    for (int i = 0; i < 200 && last() != "done" && last() != "refused"; ++i) usleep(100 * 1000);
    return last();
  }

  qx::test::TempMachine machine_;
  static inline uint64_t packageSize_ = 0;
  static inline std::string packageSha_;
};

TEST_F(Updater, AVerifiedPackageReplacesTheProgramsFilesAndStartsItAgain) {
  std::wstring switches = Switches(EndedPid());
  EXPECT_EQ(switches.find(L"/inipath"), std::wstring::npos);
  std::vector<std::string> args;
  for (size_t at = 0; at < switches.size();) {
    size_t blank = switches.find(L' ', at);
    std::wstring arg = switches.substr(at, blank == std::wstring::npos ? std::wstring::npos : blank - at);
    arg.erase(std::remove(arg.begin(), arg.end(), L'"'), arg.end());
    args.push_back(Unicode2Utf8Str(arg));
    at = blank == std::wstring::npos ? switches.size() : blank + 1;
  }
  auto run = qx::test::RunTool("WvUp.exe", args, {"QX_MACHINE=" + machine_.Root()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<nlohmann::json> steps = Steps();
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0]["step"], "answer");
  EXPECT_EQ(steps[0]["version"], "351");
  EXPECT_EQ(steps[1]["step"], "verified");
  EXPECT_EQ(steps[2]["step"], "replaced");
  EXPECT_EQ(steps[2]["files"], 2);
  EXPECT_EQ(steps[3]["step"], "done");
  EXPECT_EQ(steps[3]["started"], true);
  auto files = Snapshot(App());
  EXPECT_EQ(files["version.txt"], "QXReNewSystem 351\r\n");
  EXPECT_EQ(files["docs/changes.txt"], "new in 351\r\n");
  EXPECT_EQ(files["keep.txt"], "kept");
  EXPECT_EQ(files.size(), 4u);  // no ".bak" left
}

TEST_F(Updater, AnythingUnverifiedIsRefusedAndTheFolderStaysAsItWas) {
  // The answer signed by someone without the key: the result is the server's, the sign is not.
  std::string forged = R"({"code":200,"msg":"ok","result":{"sha256":")" + packageSha_ + R"(","size":)" +
                       std::to_string(packageSize_) + R"(,"url":")" + server_->url() +
                       R"(/files/update/351.zip","version":"351"},"sign":"00000000000000000000000000000000"})";
  // What the server signs, with the size as a text.
  std::string sizeText = R"({"version":"351","url":"{base}/files/update/351.zip","size":")" +
                         std::to_string(packageSize_) + R"(","sha256":")" + packageSha_ + R"("})";
  struct Case {
    const char* what;
    std::string answer, faults;
    const char* reason;
    std::string package = "";  // update.json in place of the good one
  } cases[] = {
      {"wrong answer sign", forged, "", "answer sign"},
      {"damaged package", "", R"([{"path":"/files/update/351.zip","corrupt":20}])", "sha256"},
      {"cut package", "", R"([{"path":"/files/update/351.zip","cut":100}])", "download failed"},
      // Unreadable answers say where the text stopped being JSON, or which member has which kind.
      {"answer cut short", R"({"code":200,"result":{"size":)", "",
       "not JSON: parse error at line 1, column 30: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal"},
      {"code as a string", R"({"code":"200","result":{},"sign":""})", "", "code: string, not an integer"},
      {"no package", R"({"code":404,"msg":"no package"})", "", "code: 404, not 200"},
      {"result an array", R"({"code":200,"result":[],"sign":""})", "", "result: array, not an object"},
      {"sign missing", R"({"code":200,"result":{}})", "", "sign: missing"},
      {"size as a text", "", "", "result.size: string, not an unsigned integer", sizeText},
  };
  const auto before = Snapshot(App());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(machine_.Path("out/updater.jsonl"));
    fs::remove(fs::path(server_->data_dir()) / "update-answer.json");
    if (!c.answer.empty()) server_->put_data("update-answer.json", c.answer);
    if (!c.package.empty()) server_->put_data("update.json", c.package);
    server_->put_data("faults.json", c.faults.empty() ? "[]" : c.faults);
    EXPECT_EQ(updater::Run(Switches(EndedPid())), 1);
    std::vector<nlohmann::json> steps = Steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back()["step"], "refused");
    EXPECT_EQ(steps.back()["reason"], c.reason);
    EXPECT_EQ(Snapshot(App()), before);
    EXPECT_FALSE(fs::exists(machine_.Path("drives/C/ProgramData/QXReNewSystem/update/351.zip")));
    Forget();
  }
}

TEST_F(Updater, AParentStillRunningAfter60SecondsIsRefused) {
  qx::test::TempMachine manual(qx::test::ManualClock());
  InstallProduct(manual.Root(), server_);
  pid_t parent = fork();
  if (parent == 0) {
    pause();
    _exit(0);
  }
  int rc = -1;
  uint64_t waited = qx::test::OnManualClock(100, [&] { rc = updater::Run(Switches(parent)); });
  kill(parent, SIGKILL);
  waitpid(parent, nullptr, 0);
  EXPECT_EQ(rc, 1);
  EXPECT_GE(waited, 60000u);
  EXPECT_LT(waited, 61000u);
  std::vector<nlohmann::json> steps = qx::test::JsonLines(manual.Path("out/updater.jsonl"));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0]["reason"], "the program is still running");
}

// As the demonstration runs it: qxdev start update's dialog answered, the updater started from
// the program folder, and the folder then holding the package's files.
TEST_F(Updater, QxdevStartUpdateLeavesThePackageInTheProgramFolder) {
  fs::path program = ProgramFolder();
  ASSERT_EQ(UpdateThroughQxdev(), "done");
  EXPECT_EQ(Slurp(program / "version.txt"), "QXReNewSystem 351\r\n");
  EXPECT_EQ(Slurp(program / "docs" / "changes.txt"), "new in 351\r\n");
}

// With the machine's default program folder, which shows the build: the package lands in the
// machine's own folder there and the build folder stays as it was.
TEST_F(Updater, QxdevStartUpdateLeavesTheBuildAsItWas) {
  const auto before = hostfs::TreeState(qx::test::BinDir());
  ASSERT_EQ(UpdateThroughQxdev(), "done");
  fs::path own = machine_.Path("drives/C/Program Files/QXReNewSystem/bin");
  EXPECT_EQ(Slurp(own / "version.txt"), "QXReNewSystem 351\r\n");
  EXPECT_EQ(Slurp(own / "docs" / "changes.txt"), "new in 351\r\n");
  EXPECT_EQ(hostfs::TreeState(qx::test::BinDir()), before);
}

// A check that could not ask the server is a failure, never "already current": the network
// tip, exit 1, and what was wrong on stderr.
TEST_F(Updater, QxdevStartUpdateWithoutTheServersConfigurationFails) {
  ProgramFolder();
  struct Case {
    const char* what;
    const char* config;  // null: the server has none and answers 500
    const char* said;
  } cases[] = {
      {"no configuration", nullptr, "no answer"},
      {"code as a string", R"({"code":"200","data":{"LatestVersion":"351"}})", "code: string, not an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(fs::path(server_->data_dir()) / "config.json");
    if (c.config) server_->put_data("config.json", c.config);
    auto run = qx::test::RunTool("qxdev", {"start", "update", "--manual"}, {"QX_MACHINE=" + machine_.Root()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "dialog: 错误 | 网络异常，请检测网络连接情况。 | 确认\nupdater not started\n");
    EXPECT_NE(run.err.find(std::string("start update: no server configuration: ") + c.said + "\n"), std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(Steps().empty());
}

TEST_F(Updater, MissingOrMalformedSwitchesAreRefused) {
  struct Case {
    const char* what;
    std::wstring switches;
    const char* reason;
  } cases[] = {
      {"nothing", L"", "switch no switches"},
      {"plain http", L"/urlbasemain=\"http://h/\" /appfile=\"C:\\A\\a.exe\" /ppid=\"1\"", "switch urlbasemain"},
      {"no ppid", L"/urlbasemain=\"https://h/\" /appfile=\"C:\\A\\a.exe\"", "switch ppid"},
      {"no folder", L"/urlbasemain=\"https://h/\" /appfile=\"a.exe\" /ppid=\"1\"", "switch appfile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(machine_.Path("out/updater.jsonl"));
    EXPECT_EQ(updater::Run(c.switches), 1);
    std::vector<nlohmann::json> steps = Steps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0]["reason"], c.reason);
  }
}

TEST(UpdaterCommandLine, TheProgramsOwnNameIsSkipped) {
  EXPECT_EQ(updater::SwitchesOf(L"\"C:\\Program Files\\Q\\WvUp.exe\" /ppid=\"1\""), L" /ppid=\"1\"");
  EXPECT_EQ(updater::SwitchesOf(L"WvUp.exe /ppid=1"), L" /ppid=1");
  EXPECT_EQ(updater::SwitchesOf(L"WvUp.exe"), L"");
}

}  // namespace
