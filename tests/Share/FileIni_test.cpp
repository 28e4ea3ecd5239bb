#include "FileIni.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host_files.h"
#include "qx/testing.h"

namespace fs = std::filesystem;

namespace {

class FileIni : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(machine_.Path("drives/C/ProgramData/QXReNewSystem"));
    ini_.SetFilePath(kPath);
    ini_.SetSection(L"App");
  }
  std::string Host() const { return "drives/C/ProgramData/QXReNewSystem/config.ini"; }

  static constexpr const wchar_t* kPath = L"C:\\ProgramData\\QXReNewSystem\\config.ini";
  qx::test::TempMachine machine_;
  CFileIni ini_;
};

TEST_F(FileIni, SetFilePathMakesAnEmptyUnicodeFileOnce) {
  EXPECT_EQ(hostfs::Get(Host()), "\xFF\xFE");
  ASSERT_TRUE(ini_.WriteString(L"sid", L"002"));
  CFileIni again;
  again.SetFilePath(kPath);
  EXPECT_EQ(hostfs::Get(Host()), hostfs::Utf16File(L"[App]\r\nsid=002\r\n"));
  CFileIni nowhere;
  nowhere.SetFilePath(L"C:\\Missing\\x.ini");
  nowhere.SetSection(L"App");
  EXPECT_FALSE(fs::exists(machine_.Path("drives/C/Missing")));
  EXPECT_EQ(nowhere.GetString(L"sid", L"001"), L"001");
  EXPECT_FALSE(nowhere.WriteString(L"sid", L"1"));
}

TEST_F(FileIni, ReadsAnswerDefaults) {
  ASSERT_TRUE(ini_.WriteStringW(L"empty", L""));
  ASSERT_TRUE(ini_.WriteStringW(L"long", std::wstring(300, L'x')));
  EXPECT_EQ(ini_.GetString(L"sid", L"001"), L"001");
  EXPECT_EQ(ini_.GetString(L"empty", L"d"), L"d");
  EXPECT_EQ(ini_.GetString(L"long", L""), std::wstring(259, L'x'));
  const std::pair<const wchar_t*, bool> bools[] = {{L"0", false}, {L"-1", false}, {L"2", true}, {L"1abc", true}};
  for (auto [text, value] : bools) {
    ASSERT_TRUE(ini_.WriteString(L"b", text));
    EXPECT_EQ(ini_.GetBool(L"b", !value), value) << text;
  }
  EXPECT_TRUE(ini_.GetBool(L"missing", true));
  EXPECT_FALSE(ini_.GetBool(L"missing", false));
  ASSERT_TRUE(ini_.WriteString(L"n", L" 12 apples"));
  EXPECT_EQ(ini_.GetInt(L"n", 5), 12);
  EXPECT_EQ(ini_.GetIntByString(L"n", 5), 12);
  EXPECT_EQ(ini_.GetIntByString(L"missing", 5), 5);
  EXPECT_EQ(ini_.GetInt(L"missing", -3), -3);
  ASSERT_TRUE(ini_.WriteString(L"big", L"9000000000"));
  EXPECT_EQ(ini_.GetInt64(L"big", 0), 9000000000LL);
  EXPECT_EQ(ini_.GetInt64(L"missing", 7), 7);
  ASSERT_TRUE(ini_.WriteString(L"f", L"1.5"));
  EXPECT_FLOAT_EQ(ini_.GetFloat(L"f", 0), 1.5f);
  EXPECT_DOUBLE_EQ(ini_.GetDouble(L"f", 0), 1.5);
  EXPECT_DOUBLE_EQ(ini_.GetDouble(L"missing", 2.5), 2.5);
}

TEST_F(FileIni, NumbersAndLists) {
  struct Case {
    const wchar_t* key;
    std::function<bool()> write;
    const wchar_t* text;
  };
  const Case cases[] = {
      {L"i", [&] { return ini_.WriteNumber(L"i", -5); }, L"-5"},
      {L"i64", [&] { return ini_.WriteNumber(L"i64", static_cast<__int64>(9000000000LL)); }, L"9000000000"},
      {L"f", [&] { return ini_.WriteNumber(L"f", 1.5f); }, L"1.500000"},
      {L"d", [&] { return ini_.WriteNumber(L"d", 1.5); }, L"1.500000"},
      {L"b", [&] { return ini_.WriteNumber(L"b", true); }, L"1"},
      {L"byte", [&] { return ini_.WriteNumber(L"byte", static_cast<BYTE>(200)); }, L"200"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.write()) << c.key;
    EXPECT_EQ(ini_.GetString(c.key, L""), c.text);
  }
  // A number whose text does not fit 260 characters writes nothing.
  EXPECT_FALSE(ini_.WriteNumber(L"huge", 1e300));
  EXPECT_EQ(ini_.GetString(L"huge", L"none"), L"none");

  EXPECT_EQ(CFileIni::Split(L"a,b,", L","), (std::vector<std::wstring>{L"a", L"b", L""}));
  EXPECT_EQ(CFileIni::Split(L" a ;; b\t", L";;"), (std::vector<std::wstring>{L"a", L"b"}));
  EXPECT_EQ(CFileIni::Split(L"a,b", L""), (std::vector<std::wstring>{L"a,b"}));
  ASSERT_TRUE(ini_.WriteList(L"list", {L"a", L"b", L"c"}));
  EXPECT_EQ(ini_.GetString(L"list", L""), L"a,b,c");
  EXPECT_EQ(ini_.GetList(L"list", L","), (std::vector<std::wstring>{L"a", L"b", L"c"}));
  ASSERT_TRUE(ini_.WriteList(L"list", {L"", L"x", L"y"}, L"|"));
  EXPECT_EQ(ini_.GetString(L"list", L""), L"x|y");
  EXPECT_TRUE(ini_.GetList(L"missing", L",").empty());
  EXPECT_EQ(CFileIni::Trim(L" \t\r\nx \t\r\n"), L"x \t\r");
  EXPECT_EQ(CFileIni::Trim(L"\t x"), L" x");
  EXPECT_EQ(CFileIni::Trim(L""), L"");
  ini_.SetExtra(L"e");
  EXPECT_EQ(ini_.GetExtra(), L"e");
}

}  // namespace
