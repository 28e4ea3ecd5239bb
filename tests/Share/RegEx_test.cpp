#include "RegEx.h"

#include <gtest/gtest.h>

namespace {

using Groups = std::vector<std::string>;

TEST(CRegEx, FetchGivesTheGroupsOfTheFirstMatch) {
  CRegExA re;
  Groups groups{"stale"};
  const std::string header =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment;\r\n filename=win10.iso\r\nContent-Length: 5\r\n\r\n";
  // "." also matches line ends, so the lazy run reaches the filename on the next line.
  ASSERT_TRUE(re.fetch(R"(Content-Disposition:.+?filename=([^\s]+))", header, groups));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1], "win10.iso");
  EXPECT_EQ(groups[0], "Content-Disposition: attachment;\r\n filename=win10.iso");

  EXPECT_TRUE(re.fetch("(a)|(b)", "b", groups));
  EXPECT_EQ(groups, (Groups{"b", "", "b"}));
  EXPECT_FALSE(re.fetch("x", "abc", groups));
  EXPECT_TRUE(groups.empty());
  EXPECT_FALSE(re.fetch("", "abc", groups));
  EXPECT_FALSE(re.fetch("a", "", groups));
  EXPECT_STREQ(re.GetErrMsg(), L"");
}

TEST(CRegEx, IndexAndSeparatorForm) {
  CRegExA re;
  struct Case {
    std::string pattern, text;
    int index;
    std::string out;
  };
  const Case cases[] = {
      {"(\\d+)-(\\d+)", "v 12-34 x", 1, "12"},
      {"(\\d+)-(\\d+)", "v 12-34 x", 2, "34"},
      {"(\\d+)-(\\d+)", "v 12-34 x", 0, "12-34"},
      {"(\\d+)-(\\d+)", "v 12-34 x", -1, "12-34|12|34"},
      {"(\\d+)-(\\d+)", "v 12-34 x", 3, ""},
      {"(\\d+)-(\\d+)", "v 12-34 x", -2, ""},
      {"(\\d+)-(\\d+)", "none", -1, ""},
      {"(", "text", 0, ""},
      {"", "text", -1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(re.fetch(c.pattern, c.text, c.index, "|"), c.out) << c.pattern << c.index;
}

TEST(CRegEx, FetchAllSearchesOnFromEachMatch) {
  CRegExW re;
  std::vector<std::vector<std::wstring>> matches{{L"stale"}};
  ASSERT_TRUE(re.fetchAll(L"(\\w)(\\d)?", L"a1 b c3", matches));
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[0], (std::vector<std::wstring>{L"a1", L"a", L"1"}));
  EXPECT_EQ(matches[1], (std::vector<std::wstring>{L"b", L"b", L""}));
  EXPECT_EQ(matches[2], (std::vector<std::wstring>{L"c3", L"c", L"3"}));
  EXPECT_FALSE(re.fetchAll(L"z", L"abc", matches));
  EXPECT_TRUE(matches.empty());
  // A pattern that matches the empty text still ends.
  ASSERT_TRUE(re.fetchAll(L"x*", L"axxb", matches));
  EXPECT_EQ(matches.size(), 4u);
}

TEST(CRegEx, LibraryErrorsBecomeTheErrorText) {
  CRegExW wide;
  std::vector<std::vector<std::wstring>> matches;
  EXPECT_FALSE(wide.fetchAll(L"(", L"text", matches));
  EXPECT_EQ(std::wstring(wide.GetErrMsg()).rfind(L"fetch boost::bad_expression ", 0), 0u) << wide.GetErrMsg();
  EXPECT_GT(wcslen(wide.GetErrMsg()), wcslen(L"fetch boost::bad_expression "));
  CRegExA narrow;
  Groups groups;
  EXPECT_FALSE(narrow.fetch("[a", "text", groups));
  EXPECT_EQ(std::wstring(narrow.GetErrMsg()).rfind(L"fetch boost::bad_expression ", 0), 0u);
}

TEST(CCmdLineParse, ParsesSwitches) {
  CCmdLineParse p;
  const std::wstring line =
      LR"(C:\QX.exe /PPID=42 /inipath="C:\Program Files\a.ini" /verinfo ="1.0" /empty= tail /a=b=c /ppid=43 /q="  x y  ")";
  ASSERT_TRUE(p.Parse(line));
  const std::map<std::wstring, std::wstring> expected = {
      {L"/a=b", L"c"},   {L"/empty", L""},        {L"/inipath", LR"("C:\Program Files\a.ini")"},
      {L"/ppid", L"43"}, {L"/q", L"\"  x y  \""}, {L"/verinfo", L"\"1.0\""}};
  EXPECT_EQ(p.Switches(), expected);
  std::wstring value = L"untouched";
  EXPECT_TRUE(p.GetValue(L"/INIPATH", value));
  EXPECT_EQ(value, LR"(C:\Program Files\a.ini)");
  EXPECT_EQ(p.GetValue(L"/q"), L"x y");
  EXPECT_EQ(p.GetValue(L"/verinfo"), L"1.0");
  EXPECT_TRUE(p.GetValue(L"/empty", value));
  EXPECT_EQ(value, L"");
  value = L"untouched";
  EXPECT_FALSE(p.GetValue(L"/missing", value));
  EXPECT_EQ(value, L"untouched");
  EXPECT_FALSE(p.GetValue(L"", value));
  EXPECT_EQ(p.GetValue(L"/missing"), L"");
}

TEST(CCmdLineParse, LineWithoutSwitchesFails) {
  CCmdLineParse p;
  ASSERT_TRUE(p.Parse(L"/a=1"));
  EXPECT_FALSE(p.Parse(L"C:\\QX.exe /success"));
  EXPECT_STREQ(p.GetErrMsg(), L"Err:无法解析命令行参数\r\nC:\\QX.exe /success");
  EXPECT_TRUE(p.Switches().empty());
  EXPECT_FALSE(p.Parse(L""));
}

TEST(CCmdLineParse, ArgumentVectorSkipsTheProgram) {
  wchar_t prog[] = L"C:\\QX.exe", a[] = L"/verinfo=2.0", b[] = L"/inipath=\"C:\\a b.ini\"";
  wchar_t* argv[] = {prog, a, b};
  CCmdLineParse p(3, argv);
  ASSERT_TRUE(p.Parse());
  EXPECT_EQ(p.GetValue(L"/verinfo"), L"2.0");
  EXPECT_EQ(p.GetValue(L"/inipath"), L"C:\\a b.ini");
  CCmdLineParse none(1, argv);
  EXPECT_FALSE(none.Parse());
  EXPECT_STREQ(none.GetErrMsg(), L"Err:无法解析命令行参数\r\n");
}

TEST(CCmdLineParse, BuildsInNameOrder) {
  CCmdLineParse p;
  EXPECT_EQ(p.BuildCmdLine(), L"");
  p.SetValue(L"/verinfo", L"1.0");
  p.SetValue(L"/appfile", L"\"C:\\a b\\x.exe\"");
  p.SetValue(L"/ppid", L"42");
  std::wstring line = L"old";
  p.BuildCmdLine(line);
  EXPECT_EQ(line, L"/appfile=\"C:\\a b\\x.exe\" /ppid=\"42\" /verinfo=\"1.0\"");
  p.SetValue(L"/PPID", L"7");
  EXPECT_EQ(p.GetValue(L"/PPID"), L"42");  // the lookup is lower-cased
  EXPECT_EQ(p.BuildCmdLine(), L"/PPID=\"7\" /appfile=\"C:\\a b\\x.exe\" /ppid=\"42\" /verinfo=\"1.0\"");
}

}  // namespace
