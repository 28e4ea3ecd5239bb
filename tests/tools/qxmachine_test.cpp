#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <windows.h>

#include "qx/environment.h"
#include "qx/machine.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "test_paths.h"

namespace fs = std::filesystem;
using qx::test::RunTool;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class QxMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qxm-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Dir() const { return dir_.string(); }
  qx::machine::Json Desc() const { return qx::machine::Json::parse(Slurp(dir_ / "machine.json")); }
  fs::path dir_;
};

TEST_F(QxMachine, InitMakesTheDescriptionAndFolders) {
  auto r = RunTool("qxmachine", {"init", Dir(), "--acp", "1252", "--oemcp", "850"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto d = Desc();
  EXPECT_EQ(d["schema"], 1);
  EXPECT_EQ(d["codepages"]["acp"], 1252);
  EXPECT_EQ(d["codepages"]["oemcp"], 850);
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "windows", "firmware", "apple", "codepages", "clock", "user",
                                            "network", "monitors", "modules", "system_drive", "program_folder",
                                            "mounts", "drives", "faults", "power", "devices"}));
  for (const char* f : {"drives/C/Windows/System32", "drives/C/Windows/SysWOW64", "drives/C/Windows/Temp",
                        "drives/C/ProgramData/Microsoft/Windows/Start Menu/Programs", "drives/C/Users/Public/Desktop",
                        "drives/C/Users/User/AppData/Local/Temp", "drives/C/Users/User/AppData/Roaming",
                        "drives/C/Users/User/Downloads", "drives/D", "disks", "bcd", "efivars", "wlan", "pipes", "out"})
    EXPECT_TRUE(fs::is_directory(dir_ / f)) << f;
  // Two-space indent, as written by hand.
  EXPECT_NE(Slurp(dir_ / "machine.json").find("\n  \"windows\": {\n    \"product_name\""), std::string::npos);

  auto shown = RunTool("qxmachine", {"show", Dir()});
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_EQ(shown.out, Slurp(dir_ / "machine.json"));
}

TEST_F(QxMachine, InitAgainKeepsEditedValuesAndAddsMissingOnes) {
  ASSERT_EQ(RunTool("qxmachine", {"init", Dir()}).exitCode, 0);
  ASSERT_EQ(RunTool("qxmachine", {"set", Dir(), "windows.build", "22631"}).exitCode, 0);
  ASSERT_EQ(RunTool("qxmachine", {"set", Dir(), "network", "null"}).exitCode, 0);
  fs::remove_all(dir_ / "wlan");
  ASSERT_EQ(RunTool("qxmachine", {"init", Dir()}).exitCode, 0);
  auto d = Desc();
  EXPECT_EQ(d["windows"]["build"], 22631);
  EXPECT_EQ(d["network"]["online"], true);
  EXPECT_TRUE(fs::is_directory(dir_ / "wlan"));
}

TEST_F(QxMachine, InitRefusesAForeignFolder) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "notes.txt") << "mine";
  auto r = RunTool("qxmachine", {"init", Dir()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(fs::exists(dir_ / "machine.json"));
  EXPECT_EQ(Slurp(dir_ / "notes.txt"), "mine");
}

TEST_F(QxMachine, SetRefusesBadKeysAndValuesAndLeavesTheFile) {
  ASSERT_EQ(RunTool("qxmachine", {"init", Dir()}).exitCode, 0);
  std::string before = Slurp(dir_ / "machine.json");
  const std::vector<std::vector<std::string>> refused = {
      {"no_such_key", "1"},
      {"windows.nope", "x"},
      {"codepages.acp", "1234"},
      {"codepages.oemcp", "\"936\""},
      {"timezone", "Mars/Base"},
      {"clock.now", "yesterday"},
      {"clock.mode", "fast"},
      {"apple", "maybe"},
      {"drives.1.type", "fixed"},
      {"no_such_key", "null"},
      // Entries of an array are checked as keys are.
      {"modules", R"([{"module": "x.dll", "error": 126}])"},
      {"monitors", R"([{"dpi": "big"}])"},
      {"mounts", R"([{"path": "C:\\QX"}])"},
  };
  for (const auto& kv : refused) {
    auto r = RunTool("qxmachine", {"set", Dir(), kv[0], kv[1]});
    EXPECT_EQ(r.exitCode, 2) << kv[0] << "=" << kv[1];
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(Slurp(dir_ / "machine.json"), before);
  EXPECT_EQ(RunTool("qxmachine", {"set", Dir()}).exitCode, 2);
  EXPECT_EQ(RunTool("qxmachine", {"frobnicate", Dir()}).exitCode, 2);
}

TEST_F(QxMachine, SetTakesJsonOrTextAndNullRemoves) {
  ASSERT_EQ(RunTool("qxmachine", {"init", Dir()}).exitCode, 0);
  ASSERT_EQ(RunTool("qxmachine", {"set", Dir(), "timezone", "Asia/Shanghai"}).exitCode, 0);
  ASSERT_EQ(RunTool("qxmachine", {"set", Dir(), "clock.mode", "manual"}).exitCode, 0);
  ASSERT_EQ(RunTool("qxmachine", {"set", Dir(), "clock.ticks", "4294967000"}).exitCode, 0);
  ASSERT_EQ(RunTool("qxmachine", {"set", Dir(), "drives.E", "{\"type\":\"removable\"}"}).exitCode, 0);
  auto d = Desc();
  EXPECT_EQ(d["timezone"], "Asia/Shanghai");
  EXPECT_EQ(d["clock"]["mode"], "manual");
  EXPECT_EQ(d["clock"]["ticks"], 4294967000u);
  EXPECT_EQ(d["drives"]["E"]["type"], "removable");
  ASSERT_EQ(RunTool("qxmachine", {"set", Dir(), "clock", "null"}).exitCode, 0);
  EXPECT_FALSE(Desc().contains("clock"));
}

TEST_F(QxMachine, ConcurrentSetsBothLand) {
  ASSERT_EQ(RunTool("qxmachine", {"init", Dir()}).exitCode, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([this, i] {
      EXPECT_EQ(RunTool("qxmachine", {"set", Dir(), "drives." + std::string(1, char('E' + i)), "{\"type\":\"fixed\"}"})
                    .exitCode,
                0);
    });
  for (auto& t : threads) t.join();
  auto d = Desc();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(d["drives"].contains(std::string(1, char('E' + i))));
}

TEST_F(QxMachine, ANamedFolderWithoutDescriptionIsAnError) {
  fs::create_directories(dir_);
  auto r = RunTool("qxdev", {"text", "stamp"}, {"QX_MACHINE=" + Dir()});
  EXPECT_NE(r.err.find("machine.json"), std::string::npos);
  EXPECT_NE(r.exitCode, 0);
}

}  // namespace

namespace {

// A self-signed certificate made by openssl, with its subject.
std::string MakeCert(const fs::path& path, const std::string& cn) {
  auto r = qx::test::RunProgram(
      "/usr/bin/openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                           path.string() + ".key", "-out", path.string(), "-subj", "/CN=" + cn, "-days", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return "CN=" + cn;
}

TEST_F(QxMachine, TrustAddsCertificatesByNameAndRefusesTheRest) {
  ASSERT_EQ(RunTool("qxmachine", {"init", Dir()}).exitCode, 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "trust"));
  EXPECT_TRUE(fs::is_empty(dir_ / "trust"));
  fs::create_directories(dir_ / "in" / "other");
  const std::string subject = MakeCert(dir_ / "in" / "ca.pem", "First CA");
  MakeCert(dir_ / "in" / "other" / "ca.pem", "Second CA");
  std::ofstream(dir_ / "in" / "text.pem") << "not a certificate\n";
  EXPECT_EQ(RunTool("qxmachine", {"trust", "add", Dir(), (dir_ / "in" / "ca.pem").string()}).exitCode, 0);
  EXPECT_EQ(RunTool("qxmachine", {"trust", "add", Dir(), (dir_ / "in" / "ca.pem").string()}).exitCode, 0);
  struct Case {
    const char* what;
    fs::path file;
  } refused[] = {{"not a certificate", dir_ / "in" / "text.pem"},
                 {"another certificate under a taken name", dir_ / "in" / "other" / "ca.pem"},
                 {"no such file", dir_ / "in" / "none.pem"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunTool("qxmachine", {"trust", "add", Dir(), c.file.string()}).exitCode, 2);
  }
  EXPECT_EQ(Slurp(dir_ / "trust" / "ca.pem"), Slurp(dir_ / "in" / "ca.pem"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "trust"), fs::directory_iterator()), 1);
  auto list = RunTool("qxmachine", {"trust", "list", Dir()});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out, "ca.pem " + subject + "\n");
  EXPECT_EQ(RunTool("qxmachine", {"trust", "list"}).exitCode, 2);
}

// The tool stand-ins of every machine are hard links to one program: whatever a machine does to its
// own through the file calls stays in that machine, and the program itself is left as built.
TEST(QxMachineTools, WritingOrReplacingOneMachinesToolLeavesTheOthersAlone) {
  const std::string program = qx::test::BinDir() + "/qxtools";
  const std::string built = Slurp(program);
  std::string error;
  qx::test::TempMachine other;
  ASSERT_TRUE(qx::toolsinstall::Install(program, qx::environment::SystemDirectory(), {}, &error)) << error;
  qx::test::TempMachine machine;
  ASSERT_TRUE(qx::toolsinstall::Install(program, qx::environment::SystemDirectory(), {}, &error)) << error;
  auto host = [](const qx::test::TempMachine& m, const char* name) {
    return m.Path(std::string("drives/C/Windows/System32/") + name);
  };
  struct stat st;
  ASSERT_EQ(::stat(host(machine, "cmd.exe").c_str(), &st), 0);
  EXPECT_GT(st.st_nlink, 1u) << "installed as a link";

  // Written in place, truncated, replaced by a copy, marked read-only: each through the machine.
  HANDLE h = CreateFileW(L"C:\\Windows\\System32\\cmd.exe", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, "patched", 7, &done, nullptr));
  CloseHandle(h);
  h = CreateFileW(L"C:\\Windows\\System32\\netsh.exe", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
  h = CreateFileW(L"C:\\Windows\\Temp\\dism.exe", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
  EXPECT_TRUE(CopyFileW(L"C:\\Windows\\Temp\\dism.exe", L"C:\\Windows\\System32\\dism.exe", FALSE));
  EXPECT_TRUE(SetFileAttributesW(L"C:\\Windows\\System32\\ping.exe", FILE_ATTRIBUTE_READONLY));

  const std::string cmd = Slurp(host(machine, "cmd.exe"));
  EXPECT_EQ(cmd.substr(0, 7), "patched");
  EXPECT_EQ(cmd.substr(7), built.substr(7)) << "the rest of the program kept";
  EXPECT_EQ(fs::file_size(host(machine, "netsh.exe")), 0u);
  EXPECT_EQ(fs::file_size(host(machine, "dism.exe")), 0u);
  EXPECT_EQ(Slurp(program), built);
  for (const char* name : {"cmd.exe", "netsh.exe", "dism.exe", "ping.exe"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Slurp(host(other, name)), built);
    ASSERT_EQ(::stat(host(other, name).c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR) << "still writable";
  }
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  EXPECT_EQ(Slurp(host(machine, "bcdedit.exe")), built) << "the machine's other names keep the program";
}

// Where the machine lies on another file system than the program, its tools are one copy under
// every name, not a copy per name.
TEST_F(QxMachine, InitOnAnotherFileSystemCopiesTheToolsOnce) {
  struct stat program, shm;
  ASSERT_EQ(::stat((qx::test::BinDir() + "/qxtools").c_str(), &program), 0);
  if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == program.st_dev) GTEST_SKIP() << "no second file system";
  dir_ = fs::path("/dev/shm") / dir_.filename();
  fs::remove_all(dir_);
  ASSERT_EQ(RunTool("qxmachine", {"init", Dir()}).exitCode, 0);
  std::set<ino_t> files;
  for (const auto& name : qx::toolsinstall::Names()) {
    struct stat st;
    ASSERT_EQ(::stat((dir_ / "drives/C/Windows/System32" / name).c_str(), &st), 0) << name;
    files.insert(st.st_ino);
  }
  EXPECT_EQ(files.size(), 1u);
}

TEST_F(QxMachine, GpuAddPutsTheLibraryAndTheEntryAndClearTakesThemAway) {
  ASSERT_EQ(RunTool("qxmachine", {"init", Dir()}).exitCode, 0);
  const fs::path system32 = dir_ / "drives/C/Windows/System32";
  const fs::path nvsmi = dir_ / "drives/C/Program Files/NVIDIA Corporation/NVSMI";
  auto r = RunTool("qxmachine", {"gpu", "add", Dir(), "--vendor", "nvidia", "--temperature", "61", "--nvsmi"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunTool("qxmachine", {"gpu", "add", Dir(), "--vendor", "amd", "--temperature", "72.5", "--usage", "35", "--apis",
                            "od5,pmlog", "--inactive"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(nvsmi / "nvml.dll"));
  EXPECT_FALSE(fs::exists(system32 / "nvml.dll"));  // NVSMI's alone: the fallback the product takes
  EXPECT_TRUE(fs::exists(system32 / "atiadlxx.dll"));
  EXPECT_EQ(Desc()["gpus"], qx::machine::Json::parse(R"([{"vendor": "nvidia", "temperature": 61},
    {"vendor": "amd", "temperature": 72.5, "usage": 35, "apis": ["od5", "pmlog"], "active": false}])"));

  r = RunTool("qxmachine", {"gpu", "clear", Dir()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(nvsmi / "nvml.dll"));
  EXPECT_FALSE(fs::exists(system32 / "atiadlxx.dll"));
  EXPECT_FALSE(Desc().contains("gpus"));
}

TEST_F(QxMachine, GpuAddRefusesWhatNoGpuHas) {
  ASSERT_EQ(RunTool("qxmachine", {"init", Dir()}).exitCode, 0);
  const std::vector<std::vector<std::string>> refused = {
      {"--temperature", "61"},
      {"--vendor", "intel"},
      {"--vendor", "amd", "--nvsmi"},
      {"--vendor", "nvidia", "--apis", "od5"},
      {"--vendor", "nvidia", "--inactive"},
      {"--vendor", "amd", "--apis", "od6"},
      {"--vendor", "amd", "--temperature", "hot"},
      {"--vendor", "amd", "--usage"},
  };
  for (const auto& options : refused) {
    std::vector<std::string> args = {"gpu", "add", Dir()};
    args.insert(args.end(), options.begin(), options.end());
    auto r = RunTool("qxmachine", args);
    SCOPED_TRACE(options[0] + " " + options[1]);
    EXPECT_EQ(r.exitCode, 2) << r.err;
  }
  EXPECT_FALSE(Desc().contains("gpus"));
  EXPECT_FALSE(fs::exists(dir_ / "drives/C/Windows/System32/atiadlxx.dll"));
}

}  // namespace
