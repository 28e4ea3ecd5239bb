// The log registry and spdlog's registry live as long as the process: ctest runs every case in a
// process of its own.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "QXLog.h"
#include "qx/clock.h"
#include "qx/machine.h"
#include "qx/testing.h"

namespace {

namespace fs = std::filesystem;
using QXLogInit::CLogMgr;
using QXLogInit::kLogId;

constexpr uint64_t kMaxSize = 52428800;

std::string HostPath(const std::string& drivePath) { return qx::machine::HostPath("drives/C/" + drivePath); }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p) out += "exit=" + std::to_string(WEXITSTATUS(pclose(p)));
  return out;
}

// Start-up as the program does it, with the folder C:\logs.
bool StartFileLog() {
  CLogMgr::Instance()->SetLogFolder(L"C:\\logs", kLogId);
  return CLogMgr::Instance()->InitLogger(2, L"QXLog.log", kLogId);
}

// The line number comes back with the statement's own.
int LogInfo(const std::string& text) { QXLOG_INFO("{}", text); return __LINE__; }

// A clock standing still at 14:07:09.010 local time (Shanghai) on 2024-03-05.
qx::machine::Json ManualClock() {
  return {{"timezone", "Asia/Shanghai"},
          {"clock", {{"mode", "manual"}, {"now", "2024-03-05T06:07:09.010Z"}}}};
}

TEST(LogRegistry, EmptyUntilAFolderIsSet) {
  CLogMgr* mgr = CLogMgr::Instance();
  EXPECT_FALSE(mgr->HasLogger(kLogId));
  mgr->SetLogFolder(L"C:\\logs", kLogId);
  EXPECT_TRUE(mgr->HasLogger(kLogId));
  EXPECT_EQ(mgr->GetLogger(kLogId), nullptr);
  QXLOG_ERROR("nothing to write to {}", 1);  // skipped
}

TEST(LogRegistry, SecondInitKeepsTheFirstLogger) {
  ASSERT_TRUE(StartFileLog());
  CLogMgr* mgr = CLogMgr::Instance();
  QXLogInit::CQXLog* first = mgr->GetLogger(kLogId);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->enabled);
  EXPECT_TRUE(mgr->InitLogger(0, L"other.log", kLogId));
  EXPECT_EQ(mgr->GetLogger(kLogId), first);
  EXPECT_NE(dynamic_cast<QXLogInit::FileLogger*>(first), nullptr);
  EXPECT_EQ(first->filePath, L"C:\\logs\\QXLog.log");
  EXPECT_TRUE(fs::exists(HostPath("logs/QXLog.log")));
  EXPECT_FALSE(fs::exists(HostPath("logs/other.log")));
}

TEST(LogRegistry, UnknownModeMakesNoLogger) {
  CLogMgr* mgr = CLogMgr::Instance();
  mgr->SetLogFolder(L"C:\\logs", kLogId);
  EXPECT_FALSE(mgr->InitLogger(3, L"QXLog.log", kLogId));
  EXPECT_EQ(mgr->GetLogger(kLogId), nullptr);
  EXPECT_FALSE(mgr->InitLoggerByName(L"files", L"QXLog.log", kLogId));
  EXPECT_EQ(mgr->GetLogger(kLogId), nullptr);
}

// An entry without folder names its file relative to the current directory.
void WorkInDriveRoot() { ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\")); }

TEST(LogRegistry, FolderEndsInOneBackslash) {
  WorkInDriveRoot();
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\a", L"C:\\a\\"}, {L"C:\\b\\", L"C:\\b\\"}, {L"", L""}};
  int id = 1;
  for (const auto& [given, stored] : cases) {
    CLogMgr::Instance()->SetLogFolder(given, id);
    // The folder reaches the logger object unchanged.
    ASSERT_TRUE(CLogMgr::Instance()->InitLogger(2, L"x.log", id));
    EXPECT_EQ(CLogMgr::Instance()->GetLogger(id)->folder, stored);
    ++id;
  }
  EXPECT_TRUE(fs::exists(HostPath("x.log")));
  // An entry that exists keeps its folder.
  CLogMgr::Instance()->SetLogFolder(L"C:\\elsewhere", 1);
  EXPECT_EQ(CLogMgr::Instance()->GetLogger(1)->folder, L"C:\\a\\");
}

TEST(LogRegistry, InitByName) {
  WorkInDriveRoot();
  CLogMgr* mgr = CLogMgr::Instance();
  mgr->SetLogFolder(L"C:\\logs", 1);
  mgr->SetLogFolder(L"C:\\logs", 2);
  ASSERT_TRUE(mgr->InitLoggerByName(L"console", L"", 1));
  ASSERT_TRUE(mgr->InitLoggerByName(L"both", L"", 2));
  ASSERT_TRUE(mgr->InitLoggerByName(L"file", L"byname.log", 3));
  EXPECT_FALSE(mgr->InitLoggerByName(L"console ", L"", 4));

  auto* console = dynamic_cast<QXLogInit::ConsoleLogger*>(mgr->GetLogger(1));
  auto* both = dynamic_cast<QXLogInit::MultiLogger*>(mgr->GetLogger(2));
  auto* file = dynamic_cast<QXLogInit::FileLogger*>(mgr->GetLogger(3));
  ASSERT_TRUE(console && both && file);
  EXPECT_TRUE(console->enabled && both->enabled);
  // By name the level is never set: spdlog's default stays.
  EXPECT_EQ(console->logger->level(), spdlog::level::info);
  EXPECT_EQ(both->logger->level(), spdlog::level::info);
  EXPECT_EQ(file->logger->level(), spdlog::level::trace);
  EXPECT_EQ(mgr->GetLogger(4), nullptr);
  EXPECT_TRUE(mgr->HasLogger(4));
  EXPECT_TRUE(fs::exists(HostPath("byname.log")));
}

TEST(LogLines, FourLevelsOneFormEndingInCrLf) {
  ASSERT_TRUE(StartFileLog());
  QXLOG_TRACE("trace {}", 1);
  QXLOG_INFO(L"info {}", 2);
  QXLOG_WARNING("warning {} {}", "a", 3.5);
  QXLOG_ERROR(L"error {}", std::wstring(L"b"));
  std::string text = Slurp(HostPath("logs/QXLog.log"));
  auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 4u) << text;
  std::regex form(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]\[(trace|info|warning|error)\]\[[^:\]]+:\d+\] .*\r$)");
  const char* levels[] = {"trace", "info", "warning", "error"};
  const char* messages[] = {"trace 1", "info 2", "warning a 3.5", "error b"};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], form)) << lines[i];
    EXPECT_NE(lines[i].find(std::string("[") + levels[i] + "][QXLog_test.cpp:"), std::string::npos);
    EXPECT_EQ(lines[i].substr(lines[i].find("] ", 26) + 2), std::string(messages[i]) + "\r");
  }
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(Shell("iconv -f UTF-8 -t UTF-8 '" + HostPath("logs/QXLog.log") + "' >/dev/null"), "exit=0");
}

TEST(LogLines, TimeIsTheMachineClockInItsZone) {
  qx::test::TempMachine machine(ManualClock());
  ASSERT_TRUE(StartFileLog());
  int line = LogInfo("still");
  EXPECT_EQ(Slurp(HostPath("logs/QXLog.log")),
            "[2024-03-05 14:07:09.010][info][QXLog_test.cpp:" + std::to_string(line) + "] still\r\n");

  CLogMgr::Instance()->SetLogFolder(L"C:\\dated", 1);
  ASSERT_TRUE(CLogMgr::Instance()->InitLogger(1, L"unused.log", 1));
  QXLogInit::CQXLog* dated = CLogMgr::Instance()->GetLogger(1);
  EXPECT_EQ(dated->filePath, L"C:\\dated\\2024-03-05_14-07-09.log");
  EXPECT_TRUE(fs::exists(HostPath("dated/2024-03-05_14-07-09.log")));
  EXPECT_EQ(dated->fileTime, 1709618829);
}

TEST(LogLines, ChineseReachesTheFileAsUtf8InEveryForm) {
  ASSERT_TRUE(StartFileLog());
  QXLOG_INFO(L"文件");
  QXLOG_INFO(L"{}", "文件");
  QXLOG_INFO("{}", L"文件");
  QXLOG_INFO("{}", std::wstring_view(L"文件"));
  auto lines = Lines(Slurp(HostPath("logs/QXLog.log")));
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& line : lines)
    EXPECT_EQ(line.substr(line.find("] ", 26) + 2), "\xE6\x96\x87\xE4\xBB\xB6\r");
}

TEST(LogFailures, UnusableFolderLeavesTheIdDisabled) {
  ASSERT_TRUE(fs::create_directories(HostPath("busy")));
  std::ofstream(HostPath("busy/logs")) << "a file where the folder should be";
  const std::wstring folders[] = {L"C:\\busy\\logs", L"Q:\\logs", L"C:\\bad|name"};
  int id = 1;
  for (const auto& folder : folders) {
    CLogMgr::Instance()->SetLogFolder(folder, id);
    EXPECT_TRUE(CLogMgr::Instance()->InitLogger(2, L"QXLog.log", id));
    QXLogInit::CQXLog* logger = CLogMgr::Instance()->GetLogger(id);
    ASSERT_NE(logger, nullptr);
    EXPECT_FALSE(logger->enabled);
    EXPECT_TRUE(CLogMgr::Instance()->HasLogger(id));
    ++id;
  }
  CLogMgr::Instance()->SetLogFolder(L"C:\\busy\\logs", kLogId);
  CLogMgr::Instance()->InitLogger(2, L"QXLog.log", kLogId);
  QXLOG_ERROR("skipped {}", 1);
  CLogMgr::FlushLogger(kLogId);
  EXPECT_EQ(Slurp(HostPath("busy/logs")), "a file where the folder should be");
}

TEST(LogFailures, ReleasedLoggerIsSkipped) {
  ASSERT_TRUE(StartFileLog());
  LogInfo("before");
  CLogMgr::Instance()->ReleaseLogger(kLogId);
  EXPECT_TRUE(CLogMgr::Instance()->HasLogger(kLogId));
  EXPECT_EQ(CLogMgr::Instance()->GetLogger(kLogId), nullptr);
  LogInfo("after");
  CLogMgr::FlushLogger(kLogId);
  CLogMgr::FlushLogger(0);
  CLogMgr::Instance()->ReleaseAllLoggers();
  LogInfo("after all");
  EXPECT_EQ(Lines(Slurp(HostPath("logs/QXLog.log"))).size(), 1u);
}

TEST(LogFailures, TwoFileLoggersInOneSecondBothWork) {
  qx::test::TempMachine machine(ManualClock());
  QXLogInit::FileLogger a(L"C:\\two\\"), b(L"C:\\two\\");
  a.SetFileName(L"a.log");
  b.SetFileName(L"b.log");
  a.CreateLogger("%v");
  b.CreateLogger("%v");
  EXPECT_TRUE(a.enabled);
  EXPECT_TRUE(b.enabled);
  EXPECT_NE(a.name, b.name);
  EXPECT_TRUE(std::regex_match(a.name, std::regex("rotat_logger_[A-Z0-9]{10}"))) << a.name;
}

TEST(LogFailures, FlushWritesTheMultiLoggersBufferedLines) {
  qx::test::TempMachine machine(ManualClock());
  CLogMgr::Instance()->SetLogFolder(L"C:\\multi", kLogId);
  ASSERT_TRUE(CLogMgr::Instance()->InitLogger(1, L"", kLogId));
  LogInfo("buffered");
  const std::string file = HostPath("multi/2024-03-05_14-07-09.log");
  EXPECT_EQ(Slurp(file), "");
  CLogMgr::FlushLogger(kLogId);
  EXPECT_NE(Slurp(file).find("] buffered\r\n"), std::string::npos);
}

// Rotation at 50 MiB, on sparse files that take no disk.
class LogRotation : public testing::TestWithParam<int> {};

TEST_P(LogRotation, OnlyPastTheLimit) {
  qx::test::TempMachine machine(ManualClock());
  const std::string line = "[2024-03-05 14:07:09.010][info][QXLog_test.cpp:" +
                           std::to_string(LogInfo("probe")) + "] probe\r\n";
  ASSERT_TRUE(fs::create_directories(HostPath("logs")));
  const std::string log = HostPath("logs/QXLog.log");
  const uint64_t start = kMaxSize - line.size() + GetParam();
  ASSERT_EQ(Shell("truncate -s " + std::to_string(start) + " '" + log + "'"), "exit=0");
  ASSERT_TRUE(StartFileLog());
  LogInfo("probe");
  if (GetParam() == 0) {
    EXPECT_EQ(fs::file_size(log), kMaxSize);
    EXPECT_FALSE(fs::exists(HostPath("logs/QXLog.1.log")));
  } else {
    EXPECT_EQ(Slurp(log), line);
    EXPECT_EQ(fs::file_size(HostPath("logs/QXLog.1.log")), start);
  }
  // 50 MiB of logs, and next to nothing on the disk.
  EXPECT_LT(std::stoul(Shell("du -sk '" + HostPath("logs") + "' | cut -f1")), 64u);
}

INSTANTIATE_TEST_SUITE_P(Limit, LogRotation, testing::Values(0, 1));

TEST(LogRotation, TenOlderFilesKept) {
  ASSERT_TRUE(fs::create_directories(HostPath("logs")));
  for (int k = 1; k <= 10; ++k)
    std::ofstream(HostPath("logs/QXLog." + std::to_string(k) + ".log")) << "marker " << k;
  ASSERT_EQ(Shell("truncate -s " + std::to_string(kMaxSize) + " '" + HostPath("logs/QXLog.log") + "'"),
            "exit=0");
  ASSERT_TRUE(StartFileLog());
  LogInfo("newest");
  EXPECT_EQ(fs::file_size(HostPath("logs/QXLog.1.log")), kMaxSize);
  for (int k = 2; k <= 10; ++k)
    EXPECT_EQ(Slurp(HostPath("logs/QXLog." + std::to_string(k) + ".log")), "marker " + std::to_string(k - 1));
  EXPECT_EQ(Shell("ls '" + HostPath("logs") + "' | sort -V | tr '\\n' ' '"),
            "QXLog.log QXLog.1.log QXLog.2.log QXLog.3.log QXLog.4.log QXLog.5.log QXLog.6.log "
            "QXLog.7.log QXLog.8.log QXLog.9.log QXLog.10.log exit=0");
  EXPECT_NE(Slurp(HostPath("logs/QXLog.log")).find("] newest\r\n"), std::string::npos);
}

TEST(LogRoutines, SplitByLength) {
  struct Case {
    std::wstring text;
    size_t length;
    std::vector<std::wstring> pieces;
  } cases[] = {
      {L"abc", 4, {L"abc"}},
      {L"", 1, {L""}},
      {L"abcdef", 3, {L"abc", L"def"}},
      {L"abcdefg", 3, {L"abc", L"def", L"g"}},
      {L"文件夹", 1, {L"文", L"件", L"夹"}},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> pieces = {L"kept"};
    QXLogInit::SplitByLength(c.text, c.length, pieces);
    pieces.erase(pieces.begin());
    EXPECT_EQ(pieces, c.pieces) << c.text.size() << " by " << c.length;
  }
}

TEST(LogRoutines, CreateFolderTree) {
  EXPECT_TRUE(QXLogInit::CreateFolderTree(L"C:\\one\\two\\three"));
  EXPECT_TRUE(fs::is_directory(HostPath("one/two/three")));
  EXPECT_TRUE(QXLogInit::CreateFolderTree(L"C:\\one\\two\\three\\"));
  EXPECT_FALSE(QXLogInit::CreateFolderTree(L"Q:\\one"));
}

TEST(LogRoutines, TestFolderWritable) {
  ASSERT_TRUE(fs::create_directories(HostPath("writable")));
  EXPECT_TRUE(QXLogInit::TestFolderWritable(L"C:\\writable"));
  EXPECT_TRUE(QXLogInit::TestFolderWritable(L"C:\\writable\\"));
  EXPECT_TRUE(fs::is_empty(HostPath("writable")));
  std::ofstream(HostPath("plain.txt")) << "x";
  EXPECT_FALSE(QXLogInit::TestFolderWritable(L"C:\\missing"));
  EXPECT_FALSE(QXLogInit::TestFolderWritable(L"C:\\plain.txt"));
  EXPECT_FALSE(QXLogInit::TestFolderWritable(L""));
}

TEST(LogRoutines, TestFolderWritableGivesUpAfterFiveNames) {
  // The clock stands still: every try names the same file, and it is there already.
  qx::test::TempMachine machine(ManualClock());
  ASSERT_TRUE(fs::create_directories(HostPath("taken")));
  std::ofstream(HostPath("taken/20240305#14-07-09.010.txt")) << "x";
  EXPECT_FALSE(QXLogInit::TestFolderWritable(L"C:\\taken"));
  EXPECT_EQ(Slurp(HostPath("taken/20240305#14-07-09.010.txt")), "x");
}

TEST(LogRoutines, ReleaseSemaphoreRetryWaitsForRoom) {
  qx::test::TempMachine machine(ManualClock());
  HANDLE full = CreateSemaphoreW(nullptr, 1, 1, nullptr);
  ASSERT_NE(full, nullptr);
  bool released = false;
  LONG previous = -1;
  std::thread releaser([&] { released = QXLogInit::ReleaseSemaphoreRetry(full, 1, &previous); });
  // Full: it sleeps 20 ms on the clock between tries.
  while (qx::clock::Waiters() == 0) std::this_thread::yield();
  EXPECT_EQ(WaitForSingleObject(full, 0), WAIT_OBJECT_0);
  qx::clock::Advance(20);
  releaser.join();
  EXPECT_TRUE(released);
  EXPECT_EQ(previous, 0);
  EXPECT_EQ(WaitForSingleObject(full, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(full, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(full);

  EXPECT_FALSE(QXLogInit::ReleaseSemaphoreRetry(nullptr, 1, nullptr));
  EXPECT_FALSE(QXLogInit::ReleaseSemaphoreRetry(full, 1, nullptr));  // closed: no retry
}

}  // namespace
