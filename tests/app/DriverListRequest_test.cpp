#include "DriverListRequest.h"

#include <gtest/gtest.h>

namespace {

TEST(DriverCodes, WholeWordsInAnyCase) {
  struct Case {
    int (*fn)(const std::string&);
    const char* word;
    int code;
  } cases[] = {
      {ArchNameToCode, "AMDX64", 2},  {ArchNameToCode, "x86", 1},  {ArchNameToCode, "x64", 0},
      {ArchNameToCode, "amdx64 ", 0}, {OsNameToCode, "Win10", 2},  {OsNameToCode, "WIN11", 3},
      {OsNameToCode, "win7", 1},      {OsNameToCode, "win8", 0},   {ImageTypeToCode, "ISO", 1},
      {ImageTypeToCode, "esd", 2},    {ImageTypeToCode, "wim", 0}, {ImageTypeToCode, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(c.fn(c.word), c.code);
  }
}

TEST(DriverListRequest, TakesOnlyTheFourTagsAndANonEmptyList) {
  DriverListRequest r(L"m", L"v");
  EXPECT_FALSE(r.SetHardwareIds({}));
  EXPECT_TRUE(r.SetHardwareIds({L"PCI\\VEN_1"}));
  for (const wchar_t* tag : {L"10.0x64", L"10.0x86", L"6.1x64", L"6.1x86"}) EXPECT_TRUE(r.SetOsTag(tag)) << tag;
  for (const wchar_t* tag : {L"10.0X64", L"6.1", L"", L"10.0x64 "}) EXPECT_FALSE(r.SetOsTag(tag)) << tag;
}

}  // namespace
