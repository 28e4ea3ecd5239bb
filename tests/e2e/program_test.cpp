// QXReNewSystem.exe as a child process: its own machine with the program copied in, the maker's
// server, a driver file in place of the user; read back through its log, the machine and the
// server.
#include <dirent.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "RegistryPath.h"
#include "image_offer.h"
#include "maker_server.h"
#include "online_machine.h"
#include "own_display.h"
#include "qxdev_child.h"
#include "qx/environment.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "test_paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qx::test::MakerServer;
using qx::test::ToolResult;

// The program's own version is the latest: no update is offered.
const char kConfig[] = R"({"code":200,"msg":"ok","data":{"LatestVersion":"350","ForceUpdate":"0","ReportSwitch":"1",)"
                       R"("ProductSite":"{base}/product","downloadToken":"T0K3N",)"
                       R"("LoadInfo":"{\"res\":{\"plugins\":[]}}"}})";
// The user who reads the welcome dialog and closes the program.
const char kStaysAndCloses[] = "in-modal LAYOUT:XML_DLG_WELCOME\nclick btn_confirm\nend\nclick btn_close\n";

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The processes that run on the machine (its folder in their environment), this one aside.
std::vector<std::string> ProcessesOn(const std::string& root) {
  std::vector<std::string> found;
  const std::string mark = "QX_MACHINE=" + root;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) continue;
    std::string env = Read(e.path().string() + "/environ");
    for (size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
      if (env.compare(at, mark.size() + 1, mark + '\0') == 0) found.push_back(Read(e.path().string() + "/comm"));
      if (env.find('\0', at) == std::string::npos) break;
    }
  }
  return found;
}

// The program with these environment entries added; its process id, or -1.
pid_t Spawn(const std::string& path, const std::vector<std::string>& env) {
  std::vector<std::string> all = env;
  for (char** e = environ; *e; ++e) all.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : all) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

// Polls for up to `seconds` of real time: the child runs on the real clock.
bool Await(const std::function<bool()>& done, int seconds = 60) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (done()) return true;
    usleep(100000);
  }
  return false;
}

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    server_->put_data("config.json", kConfig);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void Install(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"install",       machine_.Root(),     "--server", server_->url(),
                                     "--server-data", server_->data_dir(), "--program"};
    args.insert(args.end(), extra.begin(), extra.end());
    ToolResult r = qx::test::RunTool("qxmachine", args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  std::string ProgramDir() const { return machine_.Path("drives/C/Program Files/QXReNewSystem/bin"); }
  // The copied program with the driver file's lines, on this machine.
  ToolResult Run(const std::string& steps, const std::vector<std::string>& args = {}) {
    const std::string file = machine_.Path("test.steps");
    std::ofstream(file) << steps;
    return qx::test::RunProgram(ProgramDir() + "/QXReNewSystem.exe", args,
                                {"QX_MACHINE=" + machine_.Root(), "QX_DRIVER=" + file});
  }
  // The main log's messages, in order.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::ifstream in(ProgramDir() + "/logs/QXLog.log");
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();  // the log ends its lines as Windows does
      size_t cut = line.find("] ");
      while (cut != std::string::npos && line.compare(cut + 2, 1, "[") == 0) cut = line.find("] ", cut + 2);
      if (cut != std::string::npos) lines.push_back(line.substr(cut + 2));
    }
    return lines;
  }
  // Whether `wanted` appear in this order among the log's messages.
  ::testing::AssertionResult InOrder(const std::vector<std::string>& wanted) const {
    std::vector<std::string> log = Log();
    auto at = log.begin();
    for (const std::string& w : wanted) {
      at = std::find(at, log.end(), w);
      if (at == log.end()) {
        std::string all;
        for (const auto& l : log) all += "\n  " + l;
        return ::testing::AssertionFailure() << "no \"" << w << "\" in its place in:" << all;
      }
      ++at;
    }
    return ::testing::AssertionSuccess();
  }
  std::string DriverLog() const { return Read(machine_.Path("out/driver.log")); }

  static inline MakerServer* server_ = nullptr;
  qx::test::TempMachine machine_;
};

TEST_F(ProgramTest, StartsEveryStepAndStopsInReverse) {
  Install();
  ToolResult r = Run(kStaysAndCloses);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(InOrder({"start 1: log",
                       "start 2: flag \"\"",
                       "start 4: mount records removed 0",
                       "start 5: font added",
                       "start 6: curl 0",
                       "start 7: maker services 1",
                       "start 8: unit dp",
                       "start 9: crash catcher registered",
                       "start 10: com 0x00000000",
                       "start 18: theme default",
                       "start 19: instance first",
                       "start 20.1: self-check pass",
                       "start 20.2: splash 0",
                       "start 20.2: main window",
                       "main: ready",
                       "start 20.2: loop ended 0",
                       "stop 1: main window",
                       "stop 2: maker services",
                       "stop 3: theme",
                       "stop 4: application",
                       "stop 6: web view",
                       "stop 9: font",
                       "stop 11: com",
                       "stop 12: curl",
                       "stop 13: crash catcher",
                       "stop 14: dump uploader",
                       "stop 15: p2sp"}));
  EXPECT_EQ(DriverLog().find("failed"), std::string::npos) << DriverLog();
  EXPECT_EQ(ProcessesOn(machine_.Root()), std::vector<std::string>{});
}

TEST_F(ProgramTest, AnIncompleteInstallOffersTheDownloadInstead) {
  const struct {
    const char* button;
    int answer;
    bool opened;
  } cases[] = {{"btn_no", 2, false}, {"btn_ok", 1, true}};
  Install();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    fs::remove(machine_.Path("drives/C/ProgramData/QXReNewSystem/config.ini"));
    fs::remove(machine_.Path("out/shellexecute.jsonl"));
    fs::remove(ProgramDir() + "/logs/QXLog.log");
    ToolResult r = Run(std::string("in-modal LAYOUTGLOBAL:XML_TIP\nclick ") + c.button + "\nend\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(
        InOrder({"start 20.1: self-check fail", "start 20.3: tip " + std::to_string(c.answer), "stop 15: p2sp"}));
    std::vector<std::string> log = Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("splash") != l.npos; }),
              0);
    std::string opened = Read(machine_.Path("out/shellexecute.jsonl"));
    // No account module runs without config.ini, so no server configuration names the product site: its
    // page on the maker's web site opens.
    EXPECT_EQ(opened.find(server_->url() + "/sysrenew") != std::string::npos, c.opened) << opened;
  }
}

TEST_F(ProgramTest, OnlyTheProductsMountRecordsAreRemoved) {
  Install();
  const std::wstring images = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\WIMMount\\Mounted Images\\";
  const struct {
    const wchar_t* key;
    const wchar_t* path;
    bool stays;
  } records[] = {
      {L"{1}", L"D:\\$$QXReNewSystem$$\\m", false}, {L"{2}", L"D:\\other\\m", true}, {L"{3}", nullptr, true}};
  for (const auto& rec : records) {
    ASSERT_TRUE(RegCreateKeyByPath(images + rec.key));
    if (rec.path) {
      ASSERT_TRUE(RegistryKey::OpenEx(images + rec.key, KEY_WRITE).SetString(L"Mount Path", rec.path, REG_SZ));
    }
  }
  ASSERT_EQ(Run(kStaysAndCloses).exitCode, 0);
  EXPECT_TRUE(InOrder({"start 4: mount records removed 1"}));
  for (const auto& rec : records) EXPECT_EQ(RegKeyExistsByPath(images + rec.key), rec.stays);
}

// What a start could change: every file under the drives (the program's own log aside) with its
// size, and the registry's two roots as .reg text.
std::string MachineState(const std::string& root, const std::string& logs) {
  std::string state;
  for (const auto& e : fs::recursive_directory_iterator(root + "/drives")) {
    const std::string path = e.path().string();
    if (path.rfind(logs, 0) == 0) continue;
    state += path + (e.is_regular_file() ? " " + std::to_string(e.file_size()) : "/") + "\n";
  }
  for (const char* key : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"})
    state += qx::test::RunTool("qxmachine", {"reg", "export", root, key}).out;
  return state;
}

// The first start after a reinstall while the program runs: it ends at the instance check, and
// nothing of the first start is done (entries, shortcuts, firewall rules, folders, machine id).
TEST_F(ProgramTest, TheFirstStartBesideARunningInstanceEndsAtTheCheckAndChangesNothing) {
  Install();
  for (const char* folder : {"drives/C/Windows/Setup/Scripts", "drives/C/Drivers", "drives/C/Upgrades"})
    fs::create_directories(machine_.Path(folder));
  qx::test::QxdevChild first({"start", "instance", "--hold", "600000"});
  ASSERT_EQ(first.Line(), "first instance");
  const std::string before = MachineState(machine_.Root(), ProgramDir() + "/logs");
  ToolResult second =
      qx::test::RunProgram(ProgramDir() + "/QXReNewSystem.exe", {"/success"}, {"QX_MACHINE=" + machine_.Root()});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  const std::vector<std::string> log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(InOrder({"start 1: log", "start 2: flag \"/success\"", "start 3.1: wifi 0"}));
  EXPECT_EQ(log.back(), "start 3.2: instance other");
  EXPECT_EQ(MachineState(machine_.Root(), ProgramDir() + "/logs"), before);
  EXPECT_EQ(Read(machine_.Path("out/firewall.jsonl")), "");
}

// The start after a reinstall as the user meets it, played by `qxmachine boot --first-start`: the
// setup's script starts the program with /success on the shell's desktop; without a display the
// boot's driver file shoots the result dialog and closes the program, which has done its first start
// (the setup folders gone), and nothing is left running on the machine.
TEST_F(ProgramTest, TheBootsFirstStartRunsTheProgramWhichEndsOnItsOwnWithoutADisplay) {
  Install();
  for (const char* folder : {"drives/C/Windows/Setup/Scripts", "drives/C/Drivers", "drives/C/Upgrades"})
    fs::create_directories(machine_.Path(folder));
  const std::string program = "\"C:\\Program Files\\QXReNewSystem\\bin\\QXReNewSystem.exe\" /success";
  std::ofstream(machine_.Path("drives/C/Windows/Setup/Scripts/SetupComplete.cmd"), std::ios::binary)
      << "@echo off\r\nstart \"\" " << program << "\r\n";
  ToolResult r = qx::test::RunTool("qxmachine", {"boot", machine_.Root(), "--first-start"}, {"DISPLAY="});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<std::string> lines = r.OutLines();
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "boot {current} Windows 10");
  EXPECT_EQ(lines[1], "start " + program);
  EXPECT_EQ(lines[2].rfind("screen " + machine_.Path("out/first-start.png") + " ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "exit 0");
  EXPECT_TRUE(InOrder({"start 2: flag \"/success\"", "main: ready", "stop 15: p2sp"}));
  for (const char* folder : {"drives/C/Windows/Setup/Scripts", "drives/C/Drivers", "drives/C/Upgrades"})
    EXPECT_FALSE(fs::exists(machine_.Path(folder))) << folder;
  EXPECT_EQ(ProcessesOn(machine_.Root()), std::vector<std::string>{});
}

TEST_F(ProgramTest, ASecondStartLeavesTheFirstAndEndsWithZero) {
  Install();
  // The first stays under its welcome dialog until this process shows a window named "second".
  const std::string first = machine_.Path("first.steps");
  std::ofstream(first) << "in-modal LAYOUT:XML_DLG_WELCOME\nwait-shown second 120000\nclick btn_confirm\nend\n"
                          "click btn_close\n";
  pid_t pid = Spawn(ProgramDir() + "/QXReNewSystem.exe", {"QX_MACHINE=" + machine_.Root(), "QX_DRIVER=" + first});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Await([this] { return InOrder({"main: ready"}); }));
  ToolResult second = qx::test::RunProgram(ProgramDir() + "/QXReNewSystem.exe", {}, {"QX_MACHINE=" + machine_.Root()});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_TRUE(InOrder({"main: ready", "start 19: instance other", "stop 15: p2sp"}));
  {
    // A window of another process, as the first's driver looks for it.
    qx::test::QxdevChild done({"ui", "window-host", "QxSecondClass", "second"});
    // Seen soon after it shows, long before the wait's own bound (a wait that sleeps on ends after
    // a minute).
    int status = -1;
    EXPECT_TRUE(Await([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30)) << DriverLog();
    if (!WIFEXITED(status)) kill(pid, SIGKILL), waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(DriverLog().find("not shown"), std::string::npos) << DriverLog();
  EXPECT_TRUE(InOrder({"start 20.2: loop ended 0", "stop 15: p2sp"}));
}

// A running instance that does not answer (stopped here, as a hung one would be) does not hold a
// second start: the second asks its window for as long as it looks for it, then ends as beside any
// running instance, brought nothing forward.
TEST_F(ProgramTest, ASecondStartBesideAnInstanceThatDoesNotAnswerEnds) {
  Install();
  qx::test::QxdevChild first({"start", "instance", "--hold", "600000"});
  ASSERT_EQ(first.Line(), "first instance");
  ASSERT_EQ(kill(first.Pid(), SIGSTOP), 0);
  pid_t second = Spawn(ProgramDir() + "/QXReNewSystem.exe", {"QX_MACHINE=" + machine_.Root()});
  ASSERT_GT(second, 0);
  int status = -1;
  for (int i = 0; i < 300 && waitpid(second, &status, WNOHANG) != second; ++i) usleep(100000);
  if (!WIFEXITED(status)) kill(second, SIGKILL), waitpid(second, nullptr, 0);
  kill(first.Pid(), SIGCONT);
  ASSERT_TRUE(WIFEXITED(status)) << "still running 30 s after it started";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(InOrder({"start 18: theme default", "start 19: instance other", "stop 15: p2sp"}));
}

// Where a logout may find the program, each state brought about as a user would (a driver file)
// and reached once the file's last line has run.
// A click in a new dialog comes once the dialog shows, as a user's would: under a window manager
// it comes on top only once the program's loop has run after its map, which the click's own wait
// for it on top does not do (it then clicks without the server after 5 s).
const char kWelcomeClosed[] =
    "in-modal LAYOUT:XML_DLG_WELCOME\nwait-widget btn_confirm 60000\nclick btn_confirm\nend\n";
// The online road up to its agreement, which opens once the machine's checks have passed.
const std::string kToAgreement = std::string(kWelcomeClosed) + "wait-enabled btn_renew 60000\nclick btn_renew\n";
// The agreement accepted once its countdown is over: the download runs.
const std::string kToDownload =
    kToAgreement +
    "in-modal LAYOUT:XML_DLG_PROTOCOL\nwait-widget chk_protocol 60000\nclick chk_protocol\n"
    "wait-enabled btn_confirm 60000\nclick btn_confirm\nend\nwait-widget pg_download_system 60000\n";
const struct {
  const char* what;
  std::string steps;
  // A step of the driver's own still running when the display goes (its line begun): it holds
  // the program no longer than the program's own work would.
  std::string running = "";
} kStates[] = {
    {"the main window alone, the driver waiting for a widget that never shows",
     std::string(kWelcomeClosed) + "wait-widget btn_renew 60000\n", "wait-widget never_shown 60000\n"},
    {"the welcome dialog (提醒)", "in-modal LAYOUT:XML_DLG_WELCOME\nwait-widget btn_confirm 60000\nend\n"},
    {"the cache cleaner's question (清理缓存 from the menu)",
     std::string(kWelcomeClosed) +
         "click btn_menu\nkey down\nkey enter\nin-modal LAYOUT:XML_DLG_CUSTOM_TEXT\nwait-widget btn_confirm "
         "60000\nend\n"},
    {"the login page", std::string(kWelcomeClosed) +
                           "click btn_sign\nin-modal LAYOUTGLOBAL:XML_WKEDLG\nwait-widget wke_test 60000\nend\n"},
    {"the boot menu manager with its drop-down open",
     std::string(kWelcomeClosed) +
         "click btn_navigation_udisk_renew\nclick btn_bcdedit\nin-modal LAYOUT:XML_DLG_BCD_MENU\n"
         "wait-items cbx_bcdmenu_select_system 60000\nclick cbx_bcdmenu_select_system\nend\n"},
    {"the agreement", kToAgreement + "in-modal LAYOUT:XML_DLG_PROTOCOL\nwait-widget btn_confirm 60000\nend\n"},
    {"the online road's download", kToDownload},
    {"the close box's question (提示) over the download",
     kToDownload + "click btn_close\nin-modal LAYOUT:XML_DLG_CUSTOM_TEXT\nwait-widget btn_confirm 60000\nend\n"},
    {"the USB make",
     std::string(kWelcomeClosed) +
         "click btn_navigation_udisk_renew\nwait-enabled btn_make_boot_udisk 60000\nclick btn_make_boot_udisk\n"
         "in-modal LAYOUT:XML_DLG_CUSTOM_TEXT\nwait-widget btn_confirm 60000\nclick btn_confirm\nend\n"
         "in-modal LAYOUT:XML_DLG_CUSTOM_TEXT\nwait-widget btn_confirm 60000\nclick btn_confirm\nend\n"
         "wait-widget btn_cancel_make 60000\n"},
};

// A suite of its own, which ctest runs beside the others; its server answers the network probe
// and offers one image, which it sends so slowly that a download started runs until the end.
class LostDisplayTest : public ProgramTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer("127.0.0.1:0", "", "127.0.0.1:0");
    server_->put_data("config.json", kConfig);
    qx::test::OfferImage(*server_, qx::test::RandomBytes(1 << 20, 11));
    server_->put_data("faults.json", R"([{"path": "/files/win10.esd", "slow": 1000}])");
  }
};

// A logout takes the display away, under a window manager and a compositor, wherever the program
// is: it ends as a closed session would, within seconds, with its shutdown in the log and no
// instance guard left behind, so that the next start (the next state's) is a first instance. The
// server ends as a display manager ends it: the manager and the compositor go first, which shows
// every window of the program again just before its own connection closes.
TEST_F(LostDisplayTest, ALostDisplayEndsTheProgramAsAClosedSessionInEveryState) {
  qx::test::PrepareOnlineMachine(machine_);
  // The USB road lays its stick out through the system's format and disk modules.
  std::string error;
  ASSERT_TRUE(
      qx::toolsinstall::InstallModules(qx::test::BinDir() + "/system32", qx::environment::SystemDirectory(), &error))
      << error;
  Install({"--probe", server_->http_url()});
  ToolResult stick =
      qx::test::RunTool("qxmachine", {"disk", "add", machine_.Root(), "--size", "8G", "--removable", "--bus", "usb"});
  ASSERT_EQ(stick.exitCode, 0) << stick.err;
  for (const auto& state : kStates) {
    SCOPED_TRACE(state.what);
    fs::remove(ProgramDir() + "/logs/QXLog.log");
    fs::remove(machine_.Path("out/driver.log"));
    qx::test::OwnDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    ASSERT_TRUE(display.StartDesktop()) << "openbox and picom did not start";
    const std::string steps = machine_.Path("state.steps");
    std::ofstream(steps) << state.steps << state.running;
    pid_t pid =
        Spawn(ProgramDir() + "/QXReNewSystem.exe",
              {"QX_MACHINE=" + machine_.Root(), "DISPLAY=" + display.Name(), "QX_BACKEND=x11", "QX_DRIVER=" + steps});
    ASSERT_GT(pid, 0);
    // The last step's line (an in-modal block's "end" is none), and the running one's once begun.
    const int lines = static_cast<int>(std::count(state.steps.begin(), state.steps.end(), '\n'));
    const std::string reached = "\n" + std::to_string(lines - state.steps.ends_with("\nend\n")) + ": ok\n";
    const std::string begun = "\n" + std::to_string(lines + 1) + ": " + state.running;
    const bool there = Await([&] {
      const std::string log = DriverLog();
      return log.find(reached) != std::string::npos && (state.running.empty() || log.find(begun) != std::string::npos);
    });
    EXPECT_TRUE(there) << DriverLog() << Read(ProgramDir() + "/logs/QXLog.log");
    display.End(true);
    int status = -1;
    for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) != pid; ++i) usleep(100000);
    if (!WIFEXITED(status)) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "still running 5 s after its display went away";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(InOrder({"start 19: instance first", "the session ends: the program closes", "start 20.2: loop ended 0",
                         "stop 1: main window", "stop 15: p2sp"}));
    EXPECT_EQ(ProcessesOn(machine_.Root()), std::vector<std::string>{});
  }
  ToolResult again = Run(kStaysAndCloses);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(InOrder({"start 19: instance first", "start 20.2: loop ended 0", "stop 15: p2sp"}));
}

}  // namespace
