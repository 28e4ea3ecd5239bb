#include "RegistryPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include "qx/registry.h"
#include "qx/testing.h"

namespace {

const std::wstring kBase = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\QxPath";

std::string Name(HKEY root) {
  std::wstring n = root ? RegistryRootName(root) : L"null";
  return std::string(n.begin(), n.end());
}

class RegistryPathTest : public ::testing::Test {
 protected:
  qx::test::TempMachine machine_;
};

TEST(RegistryPathParse, RootsAndSubKeys) {
  struct Case {
    std::wstring text;
    HKEY root;
    std::wstring sub;
  };
  const Case cases[] = {
      {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER, L""},
      {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\QXReNewSystem", HKEY_LOCAL_MACHINE, L"SOFTWARE\\QXReNewSystem"},
      {L"HKEY_USERS\\S-1\\Software", HKEY_USERS, L"S-1\\Software"},
      {L"HKEY_CURRENT_CONFIG\\System", HKEY_CURRENT_CONFIG, L"System"},
      {L"SOFTWARE\\QXReNewSystem", nullptr, L""},
      {L"", nullptr, L""},
      {L"HKLM\\SOFTWARE", nullptr, L""},
      // A root name inside the text still decides when none starts it...
      {L"Computer\\HKEY_CLASSES_ROOT\\.txt", HKEY_CLASSES_ROOT, L".txt"},
      // ...but never pulls a path that starts with a root into another hive.
      {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\X\\HKEY_CLASSES_ROOT\\Y", HKEY_LOCAL_MACHINE,
       L"SOFTWARE\\X\\HKEY_CLASSES_ROOT\\Y"},
  };
  for (const auto& c : cases) {
    RegKeyPair pair = ParseRegistryPath(c.text);
    EXPECT_EQ(Name(pair.first), Name(c.root)) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(pair.second, c.sub);
  }
  EXPECT_EQ(RegistryPlain::ParsePath(L"HKEY_CURRENT_USER"), RegKeyPair(nullptr, L""));
  EXPECT_EQ(RegistryPlain::ParsePath(L"HKEY_CURRENT_USER\\X"), RegKeyPair(HKEY_CURRENT_USER, L"X"));
  EXPECT_EQ(RegistryRootName(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1000))), L"");
  EXPECT_EQ(ChildKeyPair(MakeKeyPair(HKEY_USERS, L"a"), L"b"), RegKeyPair(HKEY_USERS, L"a\\b"));
}

TEST_F(RegistryPathTest, KeysByPath) {
  EXPECT_FALSE(RegKeyExistsByPath(kBase));
  EXPECT_TRUE(RegCreateKeyByPath(kBase + L"\\a\\b"));
  EXPECT_TRUE(RegCreateKeyByPath(kBase + L"\\a\\b"));
  EXPECT_TRUE(RegKeyExistsByPath(kBase + L"\\A"));
  EXPECT_TRUE(RegChildKeyExists(ParseRegistryPath(kBase), L"a"));
  EXPECT_FALSE(RegChildKeyExists(ParseRegistryPath(kBase), L"z"));
  EXPECT_FALSE(RegKeyExistsByPath(L"SOFTWARE\\QxPath"));
  // Deleting a key with sub-keys takes the tree; a missing one is false.
  EXPECT_TRUE(RegDeleteKeyByPath(kBase));
  EXPECT_FALSE(RegKeyExistsByPath(kBase));
  EXPECT_FALSE(RegDeleteKeyByPath(kBase));
}

TEST_F(RegistryPathTest, ABareRootIsNeverDeleted) {
  const std::wstring version = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  for (const wchar_t* path : {L"HKEY_LOCAL_MACHINE", L"HKEY_LOCAL_MACHINE\\", L"HKEY_CURRENT_USER\\\\"})
    EXPECT_FALSE(RegDeleteKeyByPath(path)) << path;
  EXPECT_FALSE(RegistryPlain::DeleteTree({HKEY_LOCAL_MACHINE, L""}));
  EXPECT_TRUE(RegKeyExistsByPath(version));
  EXPECT_TRUE(RegKeyExistsByPath(L"HKEY_CURRENT_USER\\Software"));
}

TEST_F(RegistryPathTest, UserHiveRedirection) {
  const std::wstring hive = L"S-1-5-21-7-7-7-1005";
  ASSERT_TRUE(RegCreateKeyByPath(L"HKEY_CLASSES_ROOT\\.qx", hive));
  EXPECT_TRUE(RegKeyExistsByPath(L"HKEY_USERS\\" + hive + L"\\Software\\Classes\\.qx"));
  EXPECT_FALSE(RegKeyExistsByPath(L"HKEY_CLASSES_ROOT\\.qx"));
  EXPECT_TRUE(RegKeyExistsByPath(L"HKEY_CLASSES_ROOT\\.qx", hive));
  ASSERT_TRUE(RegCreateKeyByPath(L"HKEY_CURRENT_USER\\Software\\Qx", hive));
  EXPECT_TRUE(RegKeyExistsByPath(L"HKEY_USERS\\" + hive + L"\\Software\\Qx"));
  EXPECT_FALSE(RegKeyExistsByPath(L"HKEY_CURRENT_USER\\Software\\Qx"));
  RegistryKey key = RegistryKey::Open(L"HKEY_CURRENT_USER\\Software\\Qx", hive);
  EXPECT_EQ(key.GetFullPath(), L"HKEY_CURRENT_USER\\Software\\Qx");
  EXPECT_TRUE(RegDeleteKeyByPath(L"HKEY_CURRENT_USER\\Software\\Qx", hive));
  EXPECT_FALSE(RegKeyExistsByPath(L"HKEY_USERS\\" + hive + L"\\Software\\Qx"));
}

TEST_F(RegistryPathTest, KeyObjects) {
  try {
    RegistryKey::Open(kBase + L"\\missing");
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to open key! error_code: 2");
  }
  EXPECT_THROW(RegistryKey::Open(L"nowhere"), std::runtime_error);
  ASSERT_TRUE(RegCreateKeyByPath(kBase + L"\\b\\deep"));
  ASSERT_TRUE(RegCreateKeyByPath(kBase + L"\\a"));
  RegistryKey key = RegistryKey::OpenEx(kBase, KEY_WRITE);
  EXPECT_EQ(key.GetName(), L"QxPath");
  EXPECT_EQ(key.GetFullPath(), kBase);
  EXPECT_FALSE(key.SetNumber(L"n", 1, REG_SZ));
  EXPECT_FALSE(key.SetString(L"s", L"x", REG_DWORD));
  EXPECT_TRUE(key.EnumValues().empty());
  EXPECT_TRUE(key.SetNumber(L"dw", 0x1122334455ull, REG_DWORD));
  EXPECT_TRUE(key.SetNumber(L"qw", 0x1122334455ull, REG_QWORD));
  EXPECT_TRUE(key.SetString(L"sz", L"文本", REG_SZ));
  EXPECT_TRUE(key.SetString(L"ex", L"%SystemDrive%\\x", REG_EXPAND_SZ));
  EXPECT_TRUE(key.SetString(L"long", L"%TEMP%", REG_EXPAND_SZ));
  EXPECT_TRUE(key.SetString(L"ms", L"m", REG_MULTI_SZ));
  // Texts are stored with their terminators.
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExW(key.GetHandle(), L"sz", nullptr, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 6u);
  ASSERT_EQ(RegQueryValueExW(key.GetHandle(), L"ms", nullptr, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 6u);

  EXPECT_EQ(key.EnumSubKeys(), (std::set<std::wstring>{L"a", L"b"}));
  EXPECT_EQ(key.EnumValueNames(), (std::set<std::wstring>{L"dw", L"ex", L"long", L"ms", L"qw", L"sz"}));
  EXPECT_EQ(key.EnumValues().at(L"qw"), static_cast<DWORD>(REG_QWORD));
  RegistryValue dw = key.Value(L"dw"), sz = key.Value(L"sz"), none = key.Value(L"none");
  EXPECT_TRUE(dw.Exists());
  EXPECT_FALSE(none.Exists());
  EXPECT_EQ(dw.GetDword(), 0x22334455u);
  EXPECT_EQ(key.Value(L"qw").GetQword(), 0x1122334455ull);
  EXPECT_EQ(sz.GetDword(), 0xFFFFFFFFu);
  EXPECT_EQ(sz.GetQword(), ~0ull);
  EXPECT_EQ(sz.GetString(), L"文本");
  EXPECT_EQ(dw.GetString(), L"");
  EXPECT_EQ(none.GetString(), L"");
  EXPECT_EQ(key.Value(L"ex").GetString(), L"C:\\x");
  // The registry expands into a buffer the size of the stored text: a longer expansion reads empty.
  EXPECT_EQ(key.Value(L"long").GetExpandString(), L"");
  EXPECT_EQ(sz.GetType(), static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(none.GetType(), static_cast<DWORD>(REG_NONE));
  EXPECT_EQ(key.GetAllValuesAsText(), (std::map<std::wstring, std::wstring>{{L"dw", L"573785173"},
                                                                            {L"ex", L"C:\\x"},
                                                                            {L"long", L""},
                                                                            {L"ms", L""},
                                                                            {L"qw", L"73588229205"},
                                                                            {L"sz", L"文本"}}));
  EXPECT_EQ(key.CollectTree(), (std::vector<std::wstring>{kBase + L"\\a", kBase + L"\\b", kBase + L"\\b\\deep"}));
  RegistryKey child = RegistryKey::OpenChild(key, L"b");
  EXPECT_EQ(child.GetFullPath(), kBase + L"\\b");
  EXPECT_TRUE(RegDeleteValueByPath(kBase, L"dw"));
  EXPECT_FALSE(RegDeleteValueByPath(kBase, L"dw"));
  EXPECT_FALSE(dw.Exists());
}

// Texts as other writers store them: without a terminator (as the first start writes every
// text), with one or two, or with an odd last byte. Each reads back as its text alone.
TEST_F(RegistryPathTest, TextsReadWhateverTheirStoredTerminator) {
  struct Case {
    const char* name;
    const char* stored;  // .reg data: type and bytes
    std::wstring text;
  };
  const Case cases[] = {
      {"no zero", "hex(1):16,68,91,4e", L"栖云"},
      {"one zero", "hex(1):16,68,91,4e,00,00", L"栖云"},
      {"two zeros", "hex(1):16,68,91,4e,00,00,00,00", L"栖云"},
      {"odd byte count", "hex(1):61,00,62,00,63", L"ab"},
      {"one character, no zero", "hex(1):32,00", L"2"},
      {"expandable, no zero", "hex(2):43,00,3a,00,5c,00,78,00", L"C:\\x"},
  };
  std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QxPath]\r\n";
  for (const Case& c : cases) reg += std::string("\"") + c.name + "\"=" + c.stored + "\r\n";
  const std::string file = machine_.Path("texts.reg");
  std::ofstream(file, std::ios::binary) << reg;
  std::string error;
  ASSERT_TRUE(qx::registry::ImportRegFile(machine_.Root(), file, &error)) << error;

  RegistryKey key = RegistryKey::Open(kBase);
  const std::map<std::wstring, std::wstring> all = key.GetAllValuesAsText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring name(c.name, c.name + std::strlen(c.name));
    EXPECT_EQ(key.Value(name).GetString(), c.text);
    EXPECT_EQ(all.at(name), c.text);
  }
}

TEST_F(RegistryPathTest, PlainSet) {
  const std::wstring path = L"HKEY_CURRENT_USER\\Software\\QxPlain";
  EXPECT_FALSE(RegistryPlain::KeyExists(path));
  EXPECT_TRUE(RegistryPlain::CreateKey(path + L"\\in"));
  EXPECT_TRUE(RegistryPlain::KeyExists(path));
  EXPECT_TRUE(RegistryPlain::ChildKeyExists(RegistryPlain::ParsePath(path), L"in"));
  {
    RegistryPlain::WriteKey key(RegistryPlain::ParsePath(path), L"in");
    EXPECT_EQ(key.GetName(), L"in");
    EXPECT_EQ(key.GetFullPath(), path + L"\\in");
    EXPECT_TRUE(key.SetNumber(L"n", 3, REG_DWORD));
    EXPECT_FALSE(key.SetNumber(L"n", 3, REG_BINARY));
    EXPECT_TRUE(key.SetString(L"s", L"t", REG_SZ));
  }
  EXPECT_EQ(RegistryKey::Open(path + L"\\in").Value(L"s").GetString(), L"t");
  try {
    RegistryPlain::WriteKey missing(path + L"\\none");
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to open key!");
  }
  EXPECT_TRUE(RegistryPlain::DeleteTree(RegistryPlain::ParsePath(path)));
  EXPECT_FALSE(RegistryPlain::KeyExists(path));
}

TEST_F(RegistryPathTest, WithoutElevationHklmIsReadOnly) {
  ASSERT_TRUE(RegCreateKeyByPath(kBase));
  machine_.Set("user.elevated", false);
  EXPECT_TRUE(RegKeyExistsByPath(kBase));
  EXPECT_NO_THROW(RegistryKey::Open(kBase));
  try {
    RegistryKey::OpenEx(kBase, KEY_WRITE);
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to open key! error_code: 5");
  }
  EXPECT_FALSE(RegCreateKeyByPath(kBase + L"\\new"));
  EXPECT_FALSE(RegDeleteKeyByPath(kBase));
  EXPECT_TRUE(RegKeyExistsByPath(kBase));
  EXPECT_TRUE(RegCreateKeyByPath(L"HKEY_CURRENT_USER\\Software\\Mine"));
}

}  // namespace
