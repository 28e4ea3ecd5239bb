// The log's file sink on its own, with limits small enough to rotate in a few lines.
#include "QXLogFile.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <string>

#include "host_files.h"
#include "qx/testing.h"

namespace {

using QXLogInit::LogFileSink;

// Ten-byte lines "message N\n" into a sink of at most 30 bytes a file.
class SmallLog {
 public:
  explicit SmallLog(size_t maxFiles)
      : sink_(std::make_shared<LogFileSink>(L"C:\\logs\\t.log", 30, maxFiles, false)), log_("t", sink_) {
    log_.set_pattern("%v");
    log_.flush_on(spdlog::level::trace);
  }
  void Write(int from, int to) {
    for (int i = from; i <= to; ++i) log_.info("message {}", i);
  }

 private:
  std::shared_ptr<LogFileSink> sink_;
  spdlog::logger log_;
};

std::string MessageLines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "message " + std::to_string(i) + "\n";
  return text;
}

TEST(LogFileSink, RotatedNames) {
  const struct {
    const wchar_t* path;
    size_t index;
    const wchar_t* rotated;
  } cases[] = {
      {L"C:\\logs\\QXLog.log", 0, L"C:\\logs\\QXLog.log"}, {L"C:\\logs\\QXLog.log", 10, L"C:\\logs\\QXLog.10.log"},
      {L"C:\\a\\b.tar.gz", 1, L"C:\\a\\b.tar.1.gz"},       {L"C:\\logs\\QXLog", 2, L"C:\\logs\\QXLog.2"},
      {L"C:\\logs.d\\QXLog", 2, L"C:\\logs.d\\QXLog.2"},   {L"C:\\logs\\.log", 2, L"C:\\logs\\.log.2"},
      {L"C:\\logs\\QXLog.", 2, L"C:\\logs\\QXLog..2"},     {L"QXLog.log", 3, L"QXLog.3.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index);
    EXPECT_EQ(LogFileSink::RotatedName(c.path, c.index), c.rotated);
  }
}

TEST(LogFileSink, RotatesPastTheLimitAndKeepsMaxFiles) {
  qx::test::TempMachine machine;
  ASSERT_TRUE(CreateDirectoryW(L"C:\\logs", nullptr));
  SmallLog log(2);
  log.Write(0, 9);
  // 0-2, 3-5, 6-8 fill a file each (30 bytes is not past the limit); 0-2 fell off the end.
  EXPECT_EQ(hostfs::Get("drives/C/logs/t.log"), MessageLines(9, 9));
  EXPECT_EQ(hostfs::Get("drives/C/logs/t.1.log"), MessageLines(6, 8));
  EXPECT_EQ(hostfs::Get("drives/C/logs/t.2.log"), MessageLines(3, 5));
  EXPECT_FALSE(hostfs::Exists("drives/C/logs/t.3.log"));
}

TEST(LogFileSink, AHeldOlderFileDelaysTheRotationAndLosesNothing) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/logs/t.log", MessageLines(4, 6));
  hostfs::Put("drives/C/logs/t.1.log", MessageLines(1, 3));
  // Held without delete sharing, so it cannot move to number 2.
  HANDLE held = CreateFileW(L"C:\\logs\\t.1.log", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  SmallLog log(3);
  log.Write(7, 7);
  EXPECT_EQ(hostfs::Get("drives/C/logs/t.log"), MessageLines(4, 7));
  EXPECT_EQ(hostfs::Get("drives/C/logs/t.1.log"), MessageLines(1, 3));
  ASSERT_TRUE(CloseHandle(held));
  // Tried again on the next line, into the free number: the files above it stay where they are.
  log.Write(8, 8);
  EXPECT_EQ(hostfs::Get("drives/C/logs/t.log"), MessageLines(8, 8));
  EXPECT_EQ(hostfs::Get("drives/C/logs/t.1.log"), MessageLines(4, 7));
  EXPECT_EQ(hostfs::Get("drives/C/logs/t.2.log"), MessageLines(1, 3));
  EXPECT_FALSE(hostfs::Exists("drives/C/logs/t.3.log"));
}

// Two copies of the program write one log: each line goes to the end, none overwrites another.
TEST(LogFileSink, TwoWritersOfOneFileAppendEachOthersLines) {
  qx::test::TempMachine machine;
  ASSERT_TRUE(CreateDirectoryW(L"C:\\logs", nullptr));
  SmallLog first(2), second(2);
  first.Write(1, 1);
  second.Write(2, 2);
  first.Write(3, 3);
  EXPECT_EQ(hostfs::Get("drives/C/logs/t.log"), MessageLines(1, 3));
}

TEST(LogFileSink, AFileThatCannotBeOpenedThrows) {
  qx::test::TempMachine machine;
  HANDLE other = CreateFileW(L"C:\\held.log", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  SetLastError(ERROR_INVALID_DATA);
  // A file another writer holds without sharing writes is refused.
  EXPECT_THROW(LogFileSink(L"C:\\held.log", 0, 0, false), spdlog::spdlog_ex);
  EXPECT_THROW(LogFileSink(L"C:\\missing\\x.log", 0, 0, false), spdlog::spdlog_ex);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  CloseHandle(other);
}

}  // namespace
