// The update check's texts: version order, the force flag and the updater's switches.
#include "UpdateCheck.h"

#include <gtest/gtest.h>

#include <climits>

#include "RegEx.h"
#include "qx/testing.h"

namespace {

TEST(UpdateCheck, VersionsOfNumbersCompareAsNumbersAndOtherTextsByCodeUnits) {
  struct Case {
    const char* what;
    const wchar_t* a;
    const wchar_t* b;
    int order;
  } cases[] = {
      {"equal", L"350", L"350", 0},
      {"a longer number is newer", L"350", L"36", 1},
      {"dotted: 1.0.10 after 1.0.9", L"1.0.10", L"1.0.9", 1},
      {"dotted: 1.0.9 before 1.0.10", L"1.0.9", L"1.0.10", -1},
      {"a missing part is 0", L"1.0", L"1.0.0", 0},
      {"leading zeros do not count", L"1.02", L"1.2", 0},
      {"numbers beyond 64 bits", L"184467440737095516160", L"18446744073709551616", 1},
      {"one side not numeric: code units", L"1.0.10", L"1.0.9b", -1},
      {"neither numeric: code units", L"v10", L"v9", -1},
      {"a trailing dot is no number", L"2.", L"10", 1},
      {"empty latest is never newer", L"", L"350", -1},
      {"empty client: any text is newer", L"0", L"", 1},
      {"both empty", L"", L"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int order = CompareVersionText(c.a, c.b);
    EXPECT_EQ((order > 0) - (order < 0), c.order);
  }
}

TEST(UpdateCheck, TheForceFlagReadsItsLeadingDigits) {
  struct Case {
    const wchar_t* text;
    long value;
  } cases[] = {
      {L"1", 1}, {L"", 0}, {L"abc", 0}, {L"2x", 2}, {L"0", 0}, {L" 1", 0}, {L"99999999999999999999", LONG_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    EXPECT_EQ(ReadForceUpdateValue(c.text), c.value);
  }
}

TEST(UpdateCheck, TheSwitchesNameTheDefaultIniOnlyWhenItDiffers) {
  qx::test::TempMachine machine;
  const std::wstring program = L"C:\\Program Files\\QXReNewSystem\\QXReNewSystem.exe";
  EXPECT_EQ(GetDefaultUpdaterIniPath(program), L"C:\\ProgramData\\QXReNewSystem\\config.ini");
  std::wstring five =
      BuildUpdaterParams(L"https://h/", L"119350001", program, 42, L"C:\\ProgramData\\QXReNewSystem\\config.ini");
  EXPECT_EQ(five,
            L"/appfile=\"C:\\Program Files\\QXReNewSystem\\QXReNewSystem.exe\" /oversea=\"0\" /ppid=\"42\" "
            L"/urlbasemain=\"https://h/\" /verinfo=\"119350001\"");
  std::wstring six = BuildUpdaterParams(L"\"https://h/\"", L"v", program, 7, L"D:\\other\\config.ini");
  EXPECT_EQ(six,
            L"/appfile=\"C:\\Program Files\\QXReNewSystem\\QXReNewSystem.exe\" /inipath=\"D:\\other\\config.ini\" "
            L"/oversea=\"0\" /ppid=\"7\" /urlbasemain=\"https://h/\" /verinfo=\"v\"");
  // The case differs: the comparison is exact.
  EXPECT_NE(BuildUpdaterParams(L"https://h/", L"v", program, 7, L"c:\\ProgramData\\QXReNewSystem\\config.ini")
                .find(L"/inipath"),
            std::wstring::npos);
  // The updater reads them back as they were given.
  CCmdLineParse parse;
  ASSERT_TRUE(parse.Parse(six));
  EXPECT_EQ(parse.GetValue(L"/appfile"), program);
  EXPECT_EQ(parse.GetValue(L"/inipath"), L"D:\\other\\config.ini");
  EXPECT_EQ(parse.GetValue(L"/urlbasemain"), L"https://h/");
}

}  // namespace
