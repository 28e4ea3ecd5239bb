// --help and -h on every developer program and script: the usage on stdout, nothing on stderr, exit
// 0, and nothing started: no process left running, nothing left in the temporary folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

// The programs in the build's bin folder; `bench`: built with the benchmarks only.
struct Program {
  const char* name;
  bool bench;
};
const Program kPrograms[] = {
    {"qxdev", false},
    {"qxmachine", false},
    {"resgen", false},
    {"maker-server", false},
    {"qx-console", false},
    {"qx-desktop", false},
    {"qxtools", false},
    {"qx-testchild", false},
    {"qx-winhost", false},
    {"qemu-screen", false},
    {"qx-sample-tool", false},
    {"bench-http-download", true},
    {"bench-p2sp-download", true},
    {"bench-online-download", true},
    {"command_channel_bench", true},
    {"files_bench", true},
    {"format_bench", true},
    {"job_bench", true},
    {"listbox_bench", true},
    {"listview_bench", true},
    {"log_bench", true},
    {"perf_monitor_bench", true},
    {"send_bench", true},
    {"task_bench", true},
    {"tileview_bench", true},
    {"volume_files_bench", true},
    {"window_directory_bench", true},
    {"wke_bench", true},
    {"x11_repaint_bench", true},
};

// Programs of the bin folder without a developer's command line: the stand-ins of Windows' 7-Zip and
// the product's companion programs answer as the programs they stand in for, and the product itself
// reads its tail as the start flag.
const std::set<std::string> kNotOurs = {"7z.exe", "WvSetupLoading.exe", "WvUp.exe", "QXReNewSystem.exe"};

// Scripts that other scripts source, never run: no run bit, and their first line says so.
const char* const kSourced[] = {"bench/server.sh"};

// qxmachine's commands, a family and a family's subcommand: "qxmachine COMMAND --help" (or -h) prints
// that command's usage.
const char* const kMachineCommands[][2] = {
    {"boot", "--help"}, {"install", "--help"}, {"init", "-h"},
    {"disk", "--help"}, {"disk add", "-h"},    {"gpu add", "--help"},
};

// The scripts, from the checkout.
const char* const kScripts[] = {
    ".ci/run",
    "scripts/build",
    "scripts/fuzz",
    "scripts/run",
    "scripts/setup",
    "scripts/stress",
    "scripts/symbolize",
    "scripts/test",
    "bench/downloads.sh",
    "bench/http-download.sh",
    "bench/p2sp-download.sh",
    "bench/online_download.sh",
    "bench/estimated_size.sh",
    "bench/clean_cache.sh",
    "bench/toolbox.sh",
    "bench/idle.sh",
    "bench/usb-copy.sh",
    "bench/dialogs.sh",
    "bench/x11/run.sh",
    "maker-server/make-data.sh",
    "maker-server/sign-tool.sh",
    "resources/make_art.sh",
    "resources/make_bootkeys_art.sh",
    "resources/make_toolbox_art.sh",
    "resources/loading_uires/make_art.sh",
    "resources/fonts/make_setup_font.py",
};

bool Executable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

bool IsScript(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char start[2] = {};
  return in.read(start, 2) && start[0] == '#' && start[1] == '!';
}

bool BenchmarksBuilt() {
  std::ifstream cache(qx::test::BinDir() + "/../CMakeCache.txt");
  std::string line;
  while (std::getline(cache, line))
    if (line.rfind("QX_BENCHMARKS:BOOL=", 0) == 0) return line.substr(line.find('=') + 1) == "ON";
  return false;
}

char StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// The processes still running that the last program left: they come to this process, which
// adopts orphans. Each is killed (its own children come here in turn); one that has already ended
// is only reaped.
std::vector<pid_t> TakeLeftovers() {
  std::vector<pid_t> running;
  for (bool more = true; more;) {
    more = false;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::ifstream children(task.path() / "children");
      for (pid_t pid; children >> pid; more = true) {
        if (StateOf(pid) != 'Z') {
          running.push_back(pid);
          kill(pid, SIGKILL);
        }
        waitpid(pid, nullptr, 0);
      }
    }
  }
  return running;
}

std::string Listing(const fs::path& folder) {
  std::string names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names += " " + fs::relative(e.path(), folder).string();
  return names;
}

bool HasUsageLine(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("usage: ", 0) == 0) return true;
  return false;
}

class Help : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }

  // Each run gets a temporary folder of its own, which must stay empty.
  static void Check(const std::string& path) {
    for (const char* flag : {"--help", "-h"}) {
      SCOPED_TRACE(path + " " + flag);
      std::string temp = fs::temp_directory_path().string() + "/qxhelp-XXXXXX";
      ASSERT_NE(mkdtemp(temp.data()), nullptr);
      auto r = qx::test::RunProgram(path, {flag}, {"TMPDIR=" + temp});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_TRUE(HasUsageLine(r.out)) << r.out;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(TakeLeftovers(), std::vector<pid_t>{}) << "processes left running";
      EXPECT_EQ(Listing(temp), "") << "left in the temporary folder";
      fs::remove_all(temp);
    }
  }
};

TEST_F(Help, EveryProgramPrintsItsUsageAndStartsNothing) {
  const bool benchmarks = BenchmarksBuilt();
  for (const Program& p : kPrograms) {
    if (p.bench && !benchmarks) continue;
    Check(qx::test::BinDir() + "/" + p.name);
  }
}

// The fuzz targets' replay programs and the test programs' shared main (in the two programs that
// link it without tests of their own) make no machine for it.
TEST_F(Help, EveryReplayProgramAndTheTestMainPrintTheirUsageAndStartNothing) {
  std::vector<std::string> replays;
  for (const auto& e : fs::directory_iterator(qx::test::BinDir()))
    if (e.path().filename().string().ends_with("_fuzz") && Executable(e.path())) replays.push_back(e.path());
  EXPECT_FALSE(replays.empty()) << "no fuzz target built";
  for (const std::string& program : replays) Check(program);
  for (const char* program : {"qx_test_pch", "suites_fixture"}) Check(qx::test::BinDir() + "/" + program);
}

TEST_F(Help, EveryScriptPrintsItsUsageAndStartsNothing) {
  for (const char* script : kScripts) Check(qx::test::SourceDir() + "/" + script);
}

TEST_F(Help, EveryMachineCommandPrintsItsUsage) {
  for (const auto& [command, flag] : kMachineCommands) {
    std::vector<std::string> args;
    std::istringstream words(command);
    for (std::string word; words >> word;) args.push_back(word);
    args.push_back(flag);
    SCOPED_TRACE(std::string("qxmachine ") + command + " " + flag);
    auto r = qx::test::RunProgram(qx::test::BinDir() + "/qxmachine", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind(std::string("usage: qxmachine ") + command + " ", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(HelpLists, SourcedScriptsSayWhatTheyAre) {
  for (const char* script : kSourced) {
    SCOPED_TRACE(script);
    const fs::path path = qx::test::SourceDir() + "/" + script;
    std::ifstream in(path);
    std::string first;
    ASSERT_TRUE(std::getline(in, first));
    EXPECT_NE(first.find("sourced"), std::string::npos) << first;
    EXPECT_FALSE(Executable(path));
  }
}

// A program or script added later gets its help too, or a place in one of the lists above.
TEST(HelpLists, NameEveryProgramAndScript) {
  std::set<std::string> listed(kNotOurs);
  for (const Program& p : kPrograms) listed.insert(p.name);
  listed.insert(std::begin(kScripts), std::end(kScripts));
  std::vector<std::string> unlisted;
  for (const auto& e : fs::directory_iterator(qx::test::BinDir())) {
    const std::string name = e.path().filename().string(), type = e.path().extension().string();
    const bool library = type == ".so" || type == ".dll" || type == ".node";
    // A fuzz target's replay program is a test: ctest feeds it its corpus.
    const bool test =
        name.ends_with("_tests") || name.ends_with("_fuzz") || name == "qx_test_pch" || name == "suites_fixture";
    if (Executable(e.path()) && !library && !test && !listed.count(name)) unlisted.push_back(name);
  }
  listed.insert(std::begin(kSourced), std::end(kSourced));
  for (const char* folder : {"scripts", "bench"})
    for (const auto& e : fs::recursive_directory_iterator(qx::test::SourceDir() + "/" + folder)) {
      const std::string name = fs::relative(e.path(), qx::test::SourceDir()).string();
      const bool shell = e.path().extension() == ".sh" && e.is_regular_file();
      if (((Executable(e.path()) && IsScript(e.path())) || shell) && !listed.count(name)) unlisted.push_back(name);
    }
  EXPECT_EQ(unlisted, std::vector<std::string>{});
}

}  // namespace
