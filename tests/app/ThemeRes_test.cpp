// The program's folder and the generated name tables.
#include "ThemeRes.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "R.h"

namespace {

TEST(AppDirCache, CutsBeforeTheLastSeparatorAndReadsThePathOnce) {
  const struct {
    const char* what;
    const wchar_t* path;
    const wchar_t* dir;
  } cases[] = {
      {"backslash", L"C:\\Program Files\\QXReNewSystem\\QXReNewSystem.exe", L"C:\\Program Files\\QXReNewSystem"},
      {"slash last", L"C:\\a\\b/c.exe", L"C:\\a\\b"},
      {"no separator", L"prog.exe", L"prog.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int reads = 0;
    AppDirCache cache([&] { return ++reads, std::wstring(c.path); });
    EXPECT_EQ(cache.Get(), c.dir);
    EXPECT_EQ(cache.Get(), c.dir);
    EXPECT_EQ(reads, 1);
  }
}

TEST(AppDirCache, AnEmptyPathIsReadAgain) {
  int reads = 0;
  AppDirCache cache([&] { return ++reads == 1 ? std::wstring() : std::wstring(L"C:\\p\\x.exe"); });
  EXPECT_EQ(cache.Get(), L"");
  EXPECT_EQ(cache.Get(), L"C:\\p");
  EXPECT_EQ(cache.Get(), L"C:\\p");
  EXPECT_EQ(reads, 2);
}

TEST(GetAppDir, TwoCallsGiveTheSameFolderWithoutATrailingSeparator) {
  std::wstring dir = GetAppDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), L'\\');
  EXPECT_NE(dir.back(), L'/');
  EXPECT_EQ(GetAppDir(), dir);
}

TEST(WidgetNameIdTable, StartsWithItsFirstRecordAndIsStrictlyAscending) {
  ASSERT_GT(kWidgetNameIdCount, 1);
  EXPECT_STREQ(WidgetNameIdTable[0].strName, L"_name_start");
  EXPECT_EQ(WidgetNameIdTable[0].nValue, 65535);
  for (int i = 1; i < kWidgetNameIdCount; ++i)
    EXPECT_LT(wcscmp(WidgetNameIdTable[i - 1].strName, WidgetNameIdTable[i].strName), 0) << i;
  // R.name's members point at the records themselves.
  EXPECT_EQ(R.name._name_start, WidgetNameIdTable[0].strName);
  EXPECT_STREQ(R.name.btn_ok, L"btn_ok");
  const wchar_t* const* members = &R.name._name_start;
  for (int i = 0; i < kWidgetNameIdCount; ++i) EXPECT_EQ(members[i], WidgetNameIdTable[i].strName) << i;
}

TEST(ResourceNameTables, HoldTheProgramsResourcesInIndexOrder) {
  EXPECT_STREQ(R.uidef.XML_INIT, L"UIDEF:XML_INIT");
  EXPECT_STREQ(R.values.string, L"values:string");
  EXPECT_STREQ(R.values.style, L"values:style");
  EXPECT_STREQ(R.xml.SYS_XML_SKIN, L"XML:SYS_XML_SKIN");
  EXPECT_STREQ(R.xml.SYS_XML_MSGBOX, L"XML:SYS_XML_MSGBOX");
  EXPECT_STREQ(R.uidefglobal.global_skin, L"UIDEFGLOBAL:global_skin");
  EXPECT_STREQ(R.uidefglobal.global_color, L"UIDEFGLOBAL:global_color");
  EXPECT_STREQ(R.langglobal.en, L"LANGGLOBAL:en");
  EXPECT_STREQ(R.pngglobal.COLOR_WHITE, L"PNGGLOBAL:COLOR_WHITE");
  EXPECT_STREQ(R.pngsystem.SYS_BORDER, L"PNGSYSTEM:SYS_BORDER");
  EXPECT_STREQ(R.pngsystem.SYS_SPIN_UP, L"PNGSYSTEM:SYS_SPIN_UP");
  EXPECT_EQ(sizeof(R.pngsystem) / sizeof(const wchar_t*), 34u);
  EXPECT_EQ(sizeof(R.xml) / sizeof(const wchar_t*), 3u);
  EXPECT_EQ(sizeof(R.uidefglobal) / sizeof(const wchar_t*), 4u);
}

}  // namespace
