// The log registry and spdlog's registry live as long as the process: every case runs in a process
// of its own.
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
#include "untouched.h"
#include "own_process.h"

namespace {

QX_TEST_SUITE_NEEDS_OWN_PROCESS(LogRegistry);
QX_TEST_SUITE_NEEDS_OWN_PROCESS(LogLines);
QX_TEST_SUITE_NEEDS_OWN_PROCESS(LogFailures);
QX_TEST_SUITE_NEEDS_OWN_PROCESS(LogFiles);
QX_TEST_SUITE_NEEDS_OWN_PROCESS(LogRotation);
QX_TEST_SUITE_NEEDS_OWN_PROCESS(LogRoutines);

namespace fs = std::filesystem;
using QXLogInit::CLogMgr;
using QXLogInit::kLogId;

constexpr uint64_t kMaxSize = 52428800;
using qx::test::kUntouched;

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
int LogInfo(const std::string& text) {
  const int line = __LINE__ + 1;
  QXLOG_INFO("{}", text);
  return line;
}

// A clock standing still at 14:07:09.010 local time (Shanghai) on 2024-03-05.
qx::machine::Json ManualClock() {
  return {{"timezone", "Asia/Shanghai"}, {"clock", {{"mode", "manual"}, {"now", "2024-03-05T06:07:09.010Z"}}}};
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
  const std::pair<std::wstring, std::wstring> cases[] = {{L"C:\\a", L"C:\\a\\"}, {L"C:\\b\\", L"C:\\b\\"}, {L"", L""}};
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
  for (const auto& line : lines) EXPECT_EQ(line.substr(line.find("] ", 26) + 2), "\xE6\x96\x87\xE4\xBB\xB6\r");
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

// ---- the log's files go through the machine's file calls ----------------------------------

// The complete lines of a log file, each without its "\r\n", and what follows the last one.
struct LogText {
  std::vector<std::string> messages;
  std::string rest;
};

LogText Split(const std::string& text) {
  LogText out;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = text.substr(start, end - start);
    out.messages.push_back(line.substr(line.find("] ") + 2));
  }
  out.rest = text.substr(start);
  return out;
}

TEST(LogFiles, LinesPastTheDrivesQuotaAreLostAndTheLogGoesOn) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {"D": {"size": 1048576}}})"));
  // A quarter of the drive, taken back once the log has filled the rest.
  HANDLE filler = CreateFileW(L"D:\\filler.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(filler, INVALID_HANDLE_VALUE);
  std::string quarter(262144, 'f');
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(filler, quarter.data(), static_cast<DWORD>(quarter.size()), &written, nullptr));
  CloseHandle(filler);

  CLogMgr::Instance()->SetLogFolder(L"D:\\logs", kLogId);
  ASSERT_TRUE(CLogMgr::Instance()->InitLogger(2, L"QXLog.log", kLogId));
  ASSERT_TRUE(CLogMgr::Instance()->GetLogger(kLogId)->enabled);
  constexpr int kLines = 20000;  // about 1.3 MB
  for (int i = 1; i <= kLines; ++i) LogInfo("line " + std::to_string(i));

  const std::string log = qx::machine::HostPath("drives/D/logs/QXLog.log");
  EXPECT_LE(fs::file_size(log), 786432u);
  LogText text = Split(Slurp(log));
  EXPECT_EQ(text.rest, "");
  ASSERT_GT(text.messages.size(), 1000u);
  ASSERT_LT(text.messages.size(), static_cast<size_t>(kLines));
  // Every line that is there is whole, in order, from the first on.
  int previous = 0;
  for (const auto& message : text.messages) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(message, m, std::regex("line ([0-9]+)"))) << message;
    int number = std::stoi(m[1]);
    if (previous == 0) {
      ASSERT_EQ(number, 1);
    }
    ASSERT_GT(number, previous);
    previous = number;
  }

  // Room again: the next line is written whole after the last one that fitted.
  ASSERT_TRUE(DeleteFileW(L"D:\\filler.bin"));
  LogInfo("room again");
  LogText after = Split(Slurp(log));
  ASSERT_EQ(after.messages.size(), text.messages.size() + 1);
  EXPECT_EQ(after.messages.back(), "room again");
}

TEST(LogFiles, AWriteFaultOnTheLogFolderLosesLinesOnly) {
  const int line = LogInfo("probe");  // before any logger: skipped, only the line number counts
  const std::string one = "[2024-03-05 14:07:09.010][info][QXLog_test.cpp:" + std::to_string(line) + "] line 1\r\n";
  const struct {
    const char* what;
    uint64_t failsAfter;
    std::string kept;
  } cases[] = {
      {"every write fails", 0, ""},
      {"the third line fails part-way", 2 * one.size() + 10, one + one + one.substr(0, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::machine::Json desc = ManualClock();
    desc["faults"] = {{{"path", "C:\\logs\\*"}, {"write_fails_after", c.failsAfter}}};
    qx::test::TempMachine machine(desc);
    QXLogInit::FileLogger logger(L"C:\\logs\\");
    logger.SetFileName(L"QXLog.log");
    logger.CreateLogger("[%Y-%m-%d %H:%M:%S.%e][%l][%s:%#] %v");
    ASSERT_TRUE(logger.enabled);
    for (int i = 0; i < 5; ++i) {
      SetLastError(kUntouched);
      QXLogInit::Write(logger, {__FILE__, line, "probe"}, QXLogInit::kLevelInfo, "line {}", 1);
      // The caller's last error is its own, whatever the log's file did.
      EXPECT_EQ(GetLastError(), kUntouched);
    }
    EXPECT_EQ(Slurp(HostPath("logs/QXLog.log")), c.kept);
  }
}

TEST(LogFiles, OthersReadAndAppendToTheLiveLog) {
  ASSERT_TRUE(StartFileLog());
  LogInfo("first");
  HANDLE reader = CreateFileW(L"C:\\logs\\QXLog.log", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  LogInfo("second");
  char buffer[4096];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(Split(std::string(buffer, got)).messages, (std::vector<std::string>{"first", "second"}));
  CloseHandle(reader);

  // A reader must share writing; deleting the live log is refused.
  SetLastError(kUntouched);
  EXPECT_EQ(CreateFileW(L"C:\\logs\\QXLog.log", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(DeleteFileW(L"C:\\logs\\QXLog.log"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  // A second copy of the program appends to it: its line lands after ours, ours after it.
  HANDLE second = CreateFileW(L"C:\\logs\\QXLog.log", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(second, INVALID_HANDLE_VALUE) << GetLastError();
  const std::string other = "[2024-03-05 14:07:09.010][info][other.cpp:1] other\r\n";
  DWORD wrote = 0;
  ASSERT_TRUE(WriteFile(second, other.data(), static_cast<DWORD>(other.size()), &wrote, nullptr));
  LogInfo("third");
  CloseHandle(second);
  EXPECT_EQ(Split(Slurp(HostPath("logs/QXLog.log"))).messages,
            (std::vector<std::string>{"first", "second", "other", "third"}));
}

// Rotation at 50 MiB, on sparse files that take no disk.
class LogRotation : public testing::TestWithParam<int> {};

TEST_P(LogRotation, OnlyPastTheLimit) {
  qx::test::TempMachine machine(ManualClock());
  const std::string line =
      "[2024-03-05 14:07:09.010][info][QXLog_test.cpp:" + std::to_string(LogInfo("probe")) + "] probe\r\n";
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
  for (int k = 1; k <= 10; ++k) std::ofstream(HostPath("logs/QXLog." + std::to_string(k) + ".log")) << "marker " << k;
  ASSERT_EQ(Shell("truncate -s " + std::to_string(kMaxSize) + " '" + HostPath("logs/QXLog.log") + "'"), "exit=0");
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
