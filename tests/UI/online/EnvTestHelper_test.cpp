// The stand-alone checkers: each answer on machines that differ in the one fact it reads, and the
// line each named check logs first.
#include "OnlineRenew/EnvTestHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "GlobalParamsMgr.h"
#include "OnlineRenew/SystemEnvironmentChecker.h"
#include "QXLog.h"
#include "host_files.h"
#include "qx/testing.h"

namespace {

using qx::machine::Json;

struct Check {
  const char* name;
  bool (*helper)();  // null: SystemEnvironmentChecker only
  bool (*checker)();
  const char* log;  // null: logs nothing
};

const Check kChecks[] = {
    {"checkSysDriverIsBitLocker", EnvTestHelper::checkSysDriverIsBitLocker,
     SystemEnvironmentChecker::checkSysDriverIsBitLocker, "check system drive is bitlock"},
    {"checkNetworkAvailable", EnvTestHelper::checkNetworkAvailable, SystemEnvironmentChecker::checkNetworkAvailable,
     "check network available"},
    {"checkCompatMode", EnvTestHelper::checkCompatMode, SystemEnvironmentChecker::checkCompatMode, "check compat mode"},
    {"checkRemovableDrivesExist", EnvTestHelper::checkRemovableDrivesExist,
     SystemEnvironmentChecker::checkRemovableDrivesExist, "check removeable drives exists"},
    {"checkDiskPartitionAvailable", EnvTestHelper::checkDiskPartitionAvailable,
     SystemEnvironmentChecker::checkDiskPartitionAvailable, "check disk available"},
    {"checkReagentcExists", nullptr, SystemEnvironmentChecker::checkReagentcExists, "check reagentc exists"},
    {"checkWinreIsEnabled", nullptr, SystemEnvironmentChecker::checkWinreIsEnabled, "check winre is enabled"},
    {"checkIsAdmin", EnvTestHelper::checkIsAdmin, SystemEnvironmentChecker::checkIsAdmin, nullptr},
    {"checkIsWin10OrLater", EnvTestHelper::checkIsWin10OrLater, SystemEnvironmentChecker::checkIsWin10OrLater, nullptr},
};

const Check& Named(const std::string& name) {
  for (const Check& c : kChecks)
    if (name == c.name) return c;
  throw std::out_of_range(name);
}

void SetCompatLayer(const std::wstring& program) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers", 0,
                      nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  const std::wstring value = L"~ RUNASADMIN";
  RegSetValueExW(key, program.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

TEST(EnvCheckers, AnswerFromTheFactTheyRead) {
  struct Row {
    const char* what;
    Json patch;
    std::function<void(qx::test::TempMachine&)> prepare;
    const char* check;
    bool answer;
  } rows[] = {
      {"BitLocker on C: still says false",
       {{"drives", {{"C", {{"bitlocker", true}}}}}},
       nullptr,
       "checkSysDriverIsBitLocker",
       false},
      {"a removable drive still says false", Json::object(), nullptr, "checkRemovableDrivesExist", false},
      {"partitions still say false", Json::object(), nullptr, "checkDiskPartitionAvailable", false},
      {"no network: the probe on a closed port", Json::object(),
       [](qx::test::TempMachine&) {
         HKEY key = nullptr;
         RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QXReNewSystem", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                         nullptr);
         const std::wstring url = L"http://127.0.0.1:1/";
         RegSetValueExW(key, L"NetworkProbeUrl", 0, REG_SZ, reinterpret_cast<const BYTE*>(url.c_str()),
                        static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t)));
         RegCloseKey(key);
       },
       "checkNetworkAvailable", false},
      {"no compatibility layer", Json::object(), nullptr, "checkCompatMode", false},
      {"a compatibility layer for this program", Json::object(),
       [](qx::test::TempMachine&) { SetCompatLayer(GetAppExePath()); }, "checkCompatMode", true},
      {"ReAgentc on C:", Json::object(),
       [](qx::test::TempMachine&) { hostfs::Put("drives/C/Windows/System32/ReAgentc.exe", "MZ"); },
       "checkReagentcExists", true},
      {"no ReAgentc", Json::object(), nullptr, "checkReagentcExists", false},
      {"Windows on D: looks on D:",
       {{"system_drive", "D"}},
       [](qx::test::TempMachine&) {
         hostfs::Put("drives/C/Windows/System32/ReAgentc.exe", "MZ");
         hostfs::Put("drives/D/Windows/System32/notepad.exe", "MZ");
       },
       "checkReagentcExists",
       false},
      {"Windows on D: with ReAgentc there",
       {{"system_drive", "D"}},
       [](qx::test::TempMachine&) { hostfs::Put("drives/D/Windows/System32/ReAgentc.exe", "MZ"); },
       "checkReagentcExists",
       true},
      {"the WinRE flag as stored", Json::object(), nullptr, "checkWinreIsEnabled", false},
      {"an elevated administrator", Json::object(), nullptr, "checkIsAdmin", true},
      {"not elevated", {{"user", {{"elevated", false}}}}, nullptr, "checkIsAdmin", false},
      {"Windows 10", Json::object(), nullptr, "checkIsWin10OrLater", true},
      {"Windows 8.1",
       {{"windows", {{"major", 6}, {"minor", 3}, {"build", 9600}}}},
       nullptr,
       "checkIsWin10OrLater",
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(r.patch);
    if (r.prepare) r.prepare(machine);
    const Check& c = Named(r.check);
    if (c.helper) {
      EXPECT_EQ(c.helper(), r.answer) << "EnvTestHelper";
    }
    EXPECT_EQ(c.checker(), r.answer) << "SystemEnvironmentChecker";
  }
}

TEST(EnvCheckers, EachNamedCheckLogsOneTraceLineWithItsFileFirst) {
  qx::test::TempMachine machine;
  std::filesystem::create_directories(machine.Path("drives/C/logs"));
  auto* mgr = QXLogInit::CLogMgr::Instance();
  mgr->SetLogFolder(L"C:\\logs", QXLogInit::kLogId);
  ASSERT_TRUE(mgr->InitLogger(2, L"checks.log", QXLogInit::kLogId));
  for (const Check& c : kChecks) {
    if (std::string(c.name) == "checkNetworkAvailable") continue;  // no probe to wait for
    if (c.helper) c.helper();
    c.checker();
  }
  QXLogInit::CLogMgr::FlushLogger(QXLogInit::kLogId);
  const std::string text = hostfs::Get("drives/C/logs/checks.log");
  mgr->ReleaseLogger(QXLogInit::kLogId);
  for (const Check& c : kChecks) {
    if (!c.log || std::string(c.name) == "checkNetworkAvailable") continue;
    SCOPED_TRACE(c.name);
    for (const char* file : {"EnvTestHelper.cpp", "SystemEnvironmentChecker.cpp"}) {
      if (!c.helper && std::string(file) == "EnvTestHelper.cpp") continue;
      size_t lines = 0;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);)
        lines += line.find("[trace]") != std::string::npos && line.find(file) != std::string::npos &&
                 line.find(c.log) != std::string::npos;
      EXPECT_EQ(lines, 1u) << file << "\n" << text;
    }
  }
  // Without a logger the same answers come.
  EXPECT_FALSE(EnvTestHelper::checkSysDriverIsBitLocker());
  EXPECT_FALSE(SystemEnvironmentChecker::checkDiskPartitionAvailable());
}

}  // namespace
