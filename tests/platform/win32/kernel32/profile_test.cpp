#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "qx/faults.h"
#include "host_files.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kUtf16Text =
    L"; settings\r\n"
    L"[App]\r\n"
    L"sid = 001 \r\n"
    L"; sid=999\r\n"
    L" wvmid=\"  quoted  \"\r\n"
    L"single='x'\r\n"
    L"mixed=\"x'\r\n"
    L"dup=first\r\n"
    L"dup=second\r\n"
    L"empty=\r\n"
    L"\r\n"
    L"[Other]\r\n"
    L"sid=002\r\n"
    L"[app]\r\n"
    L"late=1\r\n";

// GBK bytes, LF line ends.
const std::string kAnsiText = "[App]\nname=\xD6\xD0\xCE\xC4\nn=42\n\n[B]\nx=1";

class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    hostfs::Put(Host("u16.ini"), hostfs::Utf16File(kUtf16Text));
    hostfs::Put(Host("ansi.ini"), kAnsiText);
  }
  std::wstring Get(const wchar_t* file, const wchar_t* section, const wchar_t* key, const wchar_t* dflt = L"dflt  ") {
    wchar_t buf[MAX_PATH];
    DWORD n = GetPrivateProfileStringW(section, key, dflt, buf, MAX_PATH, file);
    EXPECT_EQ(n, wcslen(buf));
    return buf;
  }
  std::string Host(const char* name) { return std::string("drives/C/ini/") + name; }

  qx::test::TempMachine machine_;
};

const wchar_t kU16[] = L"C:\\ini\\u16.ini";
const wchar_t kAnsi[] = L"C:\\ini\\ansi.ini";

TEST_F(Profile, Reads) {
  struct Case {
    const wchar_t* file;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
  };
  const Case cases[] = {
      {kU16, L"App", L"sid", L"001"},
      {kU16, L" APP ", L" SID", L"001"},
      {kU16, L"App", L"wvmid", L"  quoted  "},
      {kU16, L"App", L"single", L"x"},
      {kU16, L"App", L"mixed", L"\"x'"},
      {kU16, L"App", L"dup", L"first"},
      {kU16, L"App", L"empty", L""},
      {kU16, L"App", L"none", L"dflt"},
      {kU16, L"Nope", L"sid", L"dflt"},
      {kU16, L"Other", L"sid", L"002"},
      {kU16, L"App", L"late", L"1"},
      {kAnsi, L"App", L"name", L"中文"},
      {kAnsi, L"b", L"X", L"1"},
      {L"C:\\ini\\missing.ini", L"App", L"sid", L"dflt"},
      {L"C:\\nowhere\\x.ini", L"App", L"sid", L"dflt"},
  };
  for (const auto& c : cases) EXPECT_EQ(Get(c.file, c.section, c.key), c.value) << c.file << " " << c.key;
  EXPECT_EQ(Get(kU16, L"App", L"none", nullptr), L"");
  wchar_t small[4];
  EXPECT_EQ(GetPrivateProfileStringW(L"App", L"wvmid", L"", small, 4, kU16), 3u);
  EXPECT_EQ(std::wstring(small), L"  q");
  EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, L"", small, 4, kU16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Profile, LongValuesAreCut) {
  std::wstring longValue(300, L'v');
  ASSERT_TRUE(WritePrivateProfileStringW(L"App", L"long", longValue.c_str(), kU16));
  wchar_t buf[260];
  EXPECT_EQ(GetPrivateProfileStringW(L"App", L"long", L"", buf, 260, kU16), 259u);
  EXPECT_EQ(std::wstring(buf), longValue.substr(0, 259));
}

TEST_F(Profile, Numbers) {
  ASSERT_TRUE(WritePrivateProfileStringW(L"N", L"neg", L"-5", kAnsi));
  ASSERT_TRUE(WritePrivateProfileStringW(L"N", L"text", L"abc", kAnsi));
  ASSERT_TRUE(WritePrivateProfileStringW(L"N", L"lead", L"7x", kAnsi));
  ASSERT_TRUE(WritePrivateProfileStringW(L"N", L"empty", L"", kAnsi));
  const std::pair<const wchar_t*, UINT> cases[] = {
      {L"neg", 0}, {L"text", 0}, {L"lead", 7}, {L"empty", 9}, {L"missing", 9}};
  for (auto [key, value] : cases) EXPECT_EQ(GetPrivateProfileIntW(L"N", key, 9, kAnsi), value) << key;
  EXPECT_EQ(GetPrivateProfileIntW(L"App", L"n", 9, kAnsi), 42u);
}

TEST_F(Profile, WritesKeepTheEncodingAndTheOtherLines) {
  ASSERT_TRUE(WritePrivateProfileStringW(L"app", L"SID", L"003", kU16));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Other", L"new", L"值", kU16));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Fresh", L"k", L"v", kU16));
  ASSERT_TRUE(WritePrivateProfileStringW(L"App", L"dup", nullptr, kU16));
  std::wstring expected = kUtf16Text;
  auto replace = [&](const std::wstring& from, const std::wstring& to) {
    expected.replace(expected.find(from), from.size(), to);
  };
  replace(L"sid = 001 ", L"SID=003");
  replace(L"dup=first\r\ndup=second\r\n", L"");
  replace(L"sid=002\r\n", L"sid=002\r\nnew=值\r\n");
  expected += L"[Fresh]\r\nk=v\r\n";
  EXPECT_EQ(hostfs::Get(Host("u16.ini")), hostfs::Utf16File(expected));

  ASSERT_TRUE(WritePrivateProfileStringW(L"App", L"k2", L"值", kAnsi));
  ASSERT_TRUE(WritePrivateProfileStringW(L"B", L"y", L"2", kAnsi));
  EXPECT_EQ(hostfs::Get(Host("ansi.ini")), "[App]\nname=\xD6\xD0\xCE\xC4\nn=42\nk2=\xD6\xB5\r\n\n[B]\nx=1\r\ny=2\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(L"App", nullptr, nullptr, kAnsi));
  EXPECT_EQ(hostfs::Get(Host("ansi.ini")), "[B]\nx=1\r\ny=2\r\n");
  // Deleting what is not there leaves the file alone.
  ASSERT_TRUE(WritePrivateProfileStringW(L"Gone", nullptr, nullptr, kAnsi));
  ASSERT_TRUE(WritePrivateProfileStringW(L"B", L"gone", nullptr, kAnsi));
  EXPECT_EQ(hostfs::Get(Host("ansi.ini")), "[B]\nx=1\r\ny=2\r\n");
}

TEST_F(Profile, NewFilesAreAnsi) {
  ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"中文", L"C:\\ini\\new936.ini"));
  EXPECT_EQ(hostfs::Get(Host("new936.ini")), "[S]\r\nk=\xD6\xD0\xCE\xC4\r\n");
  machine_.Set("codepages.acp", 1252);
  ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"é中", L"C:\\ini\\new1252.ini"));
  EXPECT_EQ(hostfs::Get(Host("new1252.ini")), "[S]\r\nk=\xE9?\r\n");
}

TEST_F(Profile, FailedWritesLeaveTheOldFile) {
  std::string before = hostfs::Get(Host("u16.ini"));
  ASSERT_TRUE(SetFileAttributesW(kU16, FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(WritePrivateProfileStringW(L"App", L"sid", L"x", kU16));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(SetFileAttributesW(kU16, FILE_ATTRIBUTE_NORMAL));
  EXPECT_FALSE(WritePrivateProfileStringW(L"App", L"sid", L"x", L"C:\\nowhere\\x.ini"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  qx::faults::Add({{"path", "C:\\ini\\u16.ini*"}, {"write_fails_after", 10u}});
  EXPECT_FALSE(WritePrivateProfileStringW(L"App", L"sid", L"x", kU16));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  qx::faults::Clear();
  EXPECT_EQ(hostfs::Get(Host("u16.ini")), before);
  // Nothing is left beside the file; the writers' lock lives in the machine folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(hostfs::Path(Host("")))) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ansi.ini", "u16.ini"}));
  EXPECT_FALSE(fs::is_empty(machine_.Path("locks")));
}

// Run by WritesOfTwoProcessesAllLand in child processes.
TEST(ProfileChild, DISABLED_WriteKeys) {
  const char* root = std::getenv("QX_TARGET_MACHINE");
  const char* prefix = std::getenv("QX_VALUE_PREFIX");
  ASSERT_TRUE(root && prefix);
  qx::machine::Switch(root);
  std::wstring p(prefix, prefix + std::strlen(prefix));
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", (p + std::to_wstring(i)).c_str(), std::to_wstring(i).c_str(),
                                           L"C:\\shared.ini"));
}

TEST(ProfileStore, WritesOfTwoProcessesAllLand) {
  qx::test::TempMachine machine;
  auto [a, b] = qx::test::RunTwoWriters("platform_tests", "ProfileChild.DISABLED_WriteKeys", machine.Root());
  ASSERT_EQ(a.exitCode, 0) << a.out;
  ASSERT_EQ(b.exitCode, 0) << b.out;
  for (const wchar_t* prefix : {L"a", L"b"})
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(GetPrivateProfileIntW(L"S", (prefix + std::to_wstring(i)).c_str(), -1, L"C:\\shared.ini"),
                static_cast<UINT>(i));
}

}  // namespace
