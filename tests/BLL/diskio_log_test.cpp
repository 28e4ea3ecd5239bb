#include "diskio/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "debug_lines.h"

namespace {

TEST(DiskLog, LinesAreCutTrimmedAndEndInCrLf) {
  qx::test::DebugLines log;
  std::string long_text(4100, 'a');
  DiskLogPrintf("%s", long_text.c_str());
  DiskLogPrintf("trailing blanks \t \n");
  DiskLogPrintf("Write error %s\n", "x");
  DiskLogPrintf("%S and %lu", L"wide", static_cast<DWORD>(4000000000u));
  DiskLogPrintf("");
  auto texts = log.Texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], std::string(4093, 'a') + "\r\n");
  EXPECT_EQ(texts[1], "trailing blanks\r\n");
  EXPECT_EQ(texts[2], "Write error x\r\n");
  EXPECT_EQ(texts[3], "wide and 4000000000\r\n");
  EXPECT_EQ(texts[4], "\r\n");
}

TEST(DiskLog, TwoThreadsNeverMixTheirLines) {
  qx::test::DebugLines log;
  auto writer = [](const char* name, size_t width) {
    std::string pad(width, name[0]);
    for (int i = 0; i < 2000; ++i) DiskLogPrintf("%s %d %s", name, i, pad.c_str());
  };
  std::thread a(writer, "alpha", 300), b(writer, "beta", 3000);
  a.join();
  b.join();
  auto texts = log.Texts();
  ASSERT_EQ(texts.size(), 4000u);
  std::regex line("(alpha \\d+ a{300}|beta \\d+ b{3000})\r\n");
  for (const auto& t : texts) ASSERT_TRUE(std::regex_match(t, line)) << t.substr(0, 80);
}

TEST(DiskLog, ErrorTexts) {
  const struct {
    DWORD error;
    const char* text;
  } cases[] = {
      {5, "[0x00000005] Access is denied."},
      {87, "[0x00000057] The parameter is incorrect."},
      {258, "[0x00000102] The wait operation timed out."},
      {1117, "[0x0000045D] The request could not be performed because of an I/O device error."},
      {4711, "[0x00001267] (NB: This system was unable to provide an English error message)"},
      {0x80042405, "[0x80042405] (NB: This system was unable to provide an English error message)"},
      {12002, "[0x00002EE2] (NB: This system was unable to provide an English error message)"},
  };
  for (const auto& c : cases) {
    SetLastError(c.error);
    EXPECT_STREQ(GetLastErrorText(), c.text);
    EXPECT_EQ(GetLastError(), c.error);
  }
  HMODULE inet = LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(inet, nullptr);
  SetLastError(12002);
  EXPECT_STREQ(GetLastErrorText(), "[0x00002EE2] The operation timed out");
  SetLastError(12007);
  EXPECT_STREQ(GetLastErrorText(), "[0x00002EE7] The server name or address could not be resolved");
  FreeLibrary(inet);
}

TEST(DiskLog, TextConverters) {
  EXPECT_EQ(Utf8ToWide(nullptr), nullptr);
  wchar_t* empty = Utf8ToWide("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], L'\0');
  free(empty);
  wchar_t* text = Utf8ToWide("青岫PE");
  EXPECT_EQ(std::wstring(text), L"青岫PE");
  free(text);

  char buffer[64];
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  EXPECT_EQ(ErrorTextUtf8(flags, nullptr, 5, 0x409, buffer, sizeof buffer, nullptr), 20u);
  EXPECT_STREQ(buffer, "Access is denied.\r\n");
  SetLastError(0);
  EXPECT_EQ(ErrorTextUtf8(flags, nullptr, 5, 0x409, buffer, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(ErrorTextUtf8(flags, nullptr, 4711, 0x409, buffer, sizeof buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

}  // namespace
