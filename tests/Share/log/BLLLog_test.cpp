#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "BLLLog.h"
#include "console_log.h"
#include "qx/testing.h"

namespace {

using qx::test::WaitForConsoleLines;

// The stamp and source of a line the logger wrote from this file.
const std::string kHead = R"(\[log\]\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]\[BLLLog_test\.cpp:\d+\] )";

std::string Iconv(const std::string& bytes, const char* from) {
  FILE* f = std::fopen("/tmp/bll-iconv-in", "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::string cmd = std::string("iconv -f ") + from + " -t UTF-8 /tmp/bll-iconv-in";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(PlainLog, TimestampTakesItsMillisecondsFromTheTickCount) {
  qx::test::TempMachine machine(
      qx::machine::Json{{"clock", {{"mode", "manual"}, {"now", "2024-03-05T09:05:03.500"}, {"ticks", 10000007}}}});
  std::string stamp = BLLLog::FormatTimestamp();
  EXPECT_EQ(stamp.size(), 23u);
  EXPECT_EQ(stamp, "2024-03-05 09:05:03.007");
}

TEST(PlainLog, Converters) {
  EXPECT_EQ(BLLLog::Utf8ToWide(""), L"");
  std::wstring abc = BLLLog::Utf8ToWide("abc");
  EXPECT_EQ(abc.size(), 3u);
  EXPECT_EQ(abc, L"abc");
  EXPECT_EQ(BLLLog::Utf8ToWide("\xE6\x96\x87\xE4\xBB\xB6"), L"文件");
  // A view ends where it ends, or at its first NUL.
  std::string longer = "abcdef";
  EXPECT_EQ(BLLLog::Utf8ToWide(std::string_view(longer).substr(0, 2)), L"ab");
  EXPECT_EQ(BLLLog::Utf8ToWide(std::string_view("ab\0cd", 5)), L"ab");
  EXPECT_EQ(BLLLog::WideToUtf8(std::wstring(L"文件")), "\xE6\x96\x87\xE4\xBB\xB6");
  EXPECT_EQ(BLLLog::WideToUtf8(std::wstring_view(L"文件夹").substr(0, 1)), "\xE6\x96\x87");
  EXPECT_EQ(BLLLog::WideToUtf8(std::wstring()), "");
  EXPECT_EQ(BLLLog::AnsiToWide("\xCE\xC4\xBC\xFE"), L"文件");  // the machine's code page 936
  EXPECT_EQ(BLLLog::AnsiToWide(""), L"");
}

TEST(PlainLog, SourceFileName) {
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"C:\\src\\app\\DownloadLogHelper.cpp", L"DownloadLogHelper.cpp"},
      {"src/share/Registry.cpp", L"Registry.cpp"},
      {"plain.cpp", L"plain.cpp"},
      {"C:\\src/mixed\\last.cpp", L"last.cpp"},
  };
  for (auto [path, name] : cases) EXPECT_EQ(BLLLog::SourceFileName(path), name) << path;
}

TEST(PlainLog, WithoutAConsoleNothingHappens) {
  BLLLog::Log(L"IsEnablePePlus %d", __FILE__, __LINE__, false, 1);
  BLLLog::Log("xl创建任务失败", __FILE__, __LINE__, true);
  EXPECT_TRUE(qx::test::ConsoleLines().empty());
}

TEST(PlainLog, EveryMemberReachesTheConsole) {
  ASSERT_EQ(console::Console::Instance().Start(), 0u);
  BLLLog::Log(L"IsEnablePePlus %d", __FILE__, __LINE__, false, 1);
  BLLLog::Log(L"SetEnablePePlus %d", __FILE__, __LINE__, true, 0u);
  std::wstring url = L"https://example.test/log?a=1&b=2", mode = L"p2sp";
  BLLLog::Log(L"UploadDownloadLog - URL: %s，模式: %s，文件大小: %zu，已下载: %zu，状态: %d", __FILE__, __LINE__, false,
              url.c_str(), mode.c_str(), uint64_t{5000000000}, uint64_t{7}, -1);
  BLLLog::Log(L"构建下载日志JSON数据: %s", __FILE__, __LINE__, false, L"{}");
  BLLLog::Log(L"构建下载日志JSON数据 100%d", __FILE__, __LINE__, false);
  BLLLog::Log("xl\xE5\x88\x9B\xE5\xBB\xBA %d", __FILE__, __LINE__, true);  // xl创建 in UTF-8
  BLLLog::Log("xl\xE5\x88\x9B\xE5\xBB\xBA", __FILE__, __LINE__, false);
  auto lines = WaitForConsoleLines(8);
  ASSERT_EQ(lines.size(), 8u);
  const std::string texts[] = {
      "IsEnablePePlus 1",
      "SetEnablePePlus 0",
      "UploadDownloadLog - URL: https://example.test/log\\?a=1&b=2，模式: p2sp，文件大小: 5000000000，已下载: 7，状态: "
      "-1",
      "构建下载日志JSON数据: \\{\\}",
      "构建下载日志JSON数据 100%d",
      "xl创建 %d",
      // Unchanged UTF-8 bytes read by the viewer in code page 936.
      Iconv("xl\xE5\x88\x9B\xE5\xBB\xBA", "GBK"),
  };
  for (size_t i = 0; i < std::size(texts); ++i)
    EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(kHead + texts[i]))) << lines[i + 1];
  EXPECT_NE(texts[6], "xl创建");
}

}  // namespace
