#include "WinPERunConfig.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

const wchar_t kGuid[] = L"{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}";

WinPERunConfig Filled() {
  WinPERunConfig c;
  c.Guid = kGuid;
  c.ArchType = 2;
  c.ImageIndex = 4;
  c.SystemVersion = 19045;
  c.SystemFileType = 2;
  c.InstallSystemType = 2;
  c.WinPERunType = 1;
  c.SystemDisplayName = L"win10";
  c.VersionDisplayName = L"Windows 10 专业版 64位";
  c.ImagePath = L"0123456789abcdef0123456789abcdef.esd";
  c.ProductSellID = L"207";
  return c;
}

TEST(WinPERunConfig, ToJsonIsCompactUtf8WithEveryMember) {
  const std::string json = Filled().ToJson();
  EXPECT_EQ(json.find(": "), std::string::npos) << json;
  EXPECT_EQ(json.find(", "), std::string::npos) << json;
  EXPECT_EQ(json.find("\\u"), std::string::npos) << json;  // non-ASCII left as UTF-8
  EXPECT_NE(json.find("\"VersionDisplayName\":\"Windows 10 \xE4\xB8\x93\xE4\xB8\x9A\xE7\x89\x88 64\xE4\xBD\x8D\""),
            std::string::npos)
      << json;
  Json doc = Json::parse(json);
  EXPECT_EQ(doc.size(), 11u);
  EXPECT_EQ(doc["SystemVersion"], 19045);
  EXPECT_EQ(doc["Guid"], "{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}");
}

TEST(WinPERunConfig, FromJsonReadsBackWhatWasWritten) {
  WinPERunConfig back;
  ASSERT_TRUE(back.FromJson(Filled().ToJson()));
  const WinPERunConfig c = Filled();
  EXPECT_EQ(back.Guid, c.Guid);
  EXPECT_EQ(back.ArchType, 2);
  EXPECT_EQ(back.ImageIndex, 4);
  EXPECT_EQ(back.SystemVersion, 19045u);
  EXPECT_EQ(back.SystemFileType, 2);
  EXPECT_EQ(back.InstallSystemType, 2);
  EXPECT_EQ(back.WinPERunType, 1);
  EXPECT_EQ(back.SystemDisplayName, c.SystemDisplayName);
  EXPECT_EQ(back.VersionDisplayName, c.VersionDisplayName);
  EXPECT_EQ(back.ImagePath, c.ImagePath);
  EXPECT_EQ(back.ProductSellID, c.ProductSellID);
}

// Each row changes one member of a good record (null: removes it) and says what is read back.
TEST(WinPERunConfig, FromJsonRefusesBadRecordsAndResetsTheFailingNumber) {
  const struct {
    const char* what;
    const char* member;
    Json value;
    bool ok;
    const char* field;  // the member whose read-back value is checked
    int64_t expect;
  } cases[] = {
      {"SystemVersion 7600 is too old", "SystemVersion", 7600, false, "SystemVersion", 0},
      {"SystemVersion 7601 is the oldest", "SystemVersion", 7601, true, "SystemVersion", 7601},
      {"the win8 family is no install type", "InstallSystemType", 0, false, "InstallSystemType", 0},
      {"an earlier number keeps its value", "InstallSystemType", 0, false, "SystemVersion", 19045},
      {"ArchType 3", "ArchType", 3, false, "ArchType", 0},
      {"ImageIndex 0", "ImageIndex", 0, false, "ImageIndex", 0},
      {"SystemFileType 3 (wim) is accepted", "SystemFileType", 3, true, "SystemFileType", 3},
      {"SystemFileType 4", "SystemFileType", 4, false, "SystemFileType", 0},
      {"WinPERunType 2 (the USB maker)", "WinPERunType", 2, true, "WinPERunType", 2},
      {"WinPERunType 0", "WinPERunType", 0, false, "WinPERunType", 0},
      {"a number as text", "ArchType", "2", false, "ArchType", 0},
      {"a number beyond 32 bits", "ImageIndex", 4294967297LL, false, "ImageIndex", 0},
      {"a fraction", "SystemVersion", 19045.5, false, "SystemVersion", 0},
      {"a missing member leaves the record as it was", "ProductSellID", nullptr, false, "ArchType", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json doc = Json::parse(Filled().ToJson());
    if (c.value.is_null())
      doc.erase(c.member);
    else
      doc[c.member] = c.value;
    WinPERunConfig read;
    read.ArchType = 7;
    EXPECT_EQ(read.FromJson(doc.dump()), c.ok);
    const std::string field = c.field;
    const int64_t got = field == "SystemVersion"       ? read.SystemVersion
                        : field == "InstallSystemType" ? read.InstallSystemType
                        : field == "ArchType"          ? read.ArchType
                        : field == "ImageIndex"        ? read.ImageIndex
                        : field == "SystemFileType"    ? read.SystemFileType
                                                       : read.WinPERunType;
    EXPECT_EQ(got, c.expect);
  }
}

TEST(WinPERunConfig, FromJsonRefusesMalformedGuidsAndTexts) {
  const struct {
    const char* what;
    Json guid;
    bool emptied;
  } guids[] = {
      {"no braces", "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D", true},
      {"36 characters in braces", "{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C}", true},
      {"empty", "", false},
      {"a number", 12, false},
  };
  for (const auto& c : guids) {
    SCOPED_TRACE(c.what);
    Json doc = Json::parse(Filled().ToJson());
    doc["Guid"] = c.guid;
    WinPERunConfig read;
    read.Guid = L"kept";
    EXPECT_FALSE(read.FromJson(doc.dump()));
    EXPECT_EQ(read.Guid, c.emptied ? L"" : L"kept");
  }
  const struct {
    const char* what;
    std::string text;
  } texts[] = {{"an array", "[1,2]"}, {"not JSON", "{\"Guid\":"}, {"a string", "\"x\""}, {"empty", ""}};
  for (const auto& c : texts) {
    SCOPED_TRACE(c.what);
    WinPERunConfig read;
    EXPECT_FALSE(read.FromJson(c.text));
  }
  Json doc = Json::parse(Filled().ToJson());
  doc["ImagePath"] = 5;
  WinPERunConfig read;
  EXPECT_FALSE(read.FromJson(doc.dump()));
}

TEST(WinPERunConfig, AnEmptySellIdReadsAsTheDefaultAndEmptyTextsAreKept) {
  Json doc = Json::parse(Filled().ToJson());
  doc["ProductSellID"] = "";
  doc["VersionDisplayName"] = nullptr;
  WinPERunConfig read;
  ASSERT_TRUE(read.FromJson(doc.dump()));
  EXPECT_EQ(read.ProductSellID, L"001");
  EXPECT_EQ(read.VersionDisplayName, L"");
}

}  // namespace
