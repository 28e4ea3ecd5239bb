#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

#include "qx/testing.h"
#include "run_tool.h"

namespace {

const wchar_t kTest[] = L"SOFTWARE\\QxTest";

LSTATUS SetText(HKEY key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * 2));
}

LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD v) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

HKEY Create(HKEY root, const std::wstring& sub, REGSAM sam = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, sam, nullptr, &key, disposition), ERROR_SUCCESS) << sub;
  return key;
}

LSTATUS OpenCode(HKEY root, const std::wstring& sub, REGSAM sam) {
  HKEY key = nullptr;
  LSTATUS r = RegOpenKeyExW(root, sub.c_str(), 0, sam, &key);
  if (r == ERROR_SUCCESS) RegCloseKey(key);
  return r;
}

std::string Sqlite(const std::string& db, const std::string& sql) {
  std::string cmd = "sqlite3 '" + db + "' \"" + sql + "\" 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

// A fresh machine with HKLM\SOFTWARE\QxTest holding sub-keys b, A, c and a few values.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = Create(HKEY_LOCAL_MACHINE, kTest);
    for (const wchar_t* sub : {L"b", L"A", L"c\\deep"}) RegCloseKey(Create(key_, sub));
    ASSERT_EQ(SetText(key_, L"sz", L"中文"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key_, L"dw", 7), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key_, L"ex", L"%SystemRoot%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key_, L"multi", L"m", REG_MULTI_SZ), ERROR_SUCCESS);
    ULONGLONG qw = 1;
    ASSERT_EQ(RegSetValueExW(key_, L"qw", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&qw), 8), ERROR_SUCCESS);
  }
  void TearDown() override { RegCloseKey(key_); }
  std::string Db() const { return machine_.Path("registry.db"); }

  qx::test::TempMachine machine_;
  HKEY key_ = nullptr;
};

TEST_F(Registry, CallsAnswerWindowsCodes) {
  HKEY queryOnly = nullptr, setOnly = nullptr, doomed = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTest, 0, KEY_QUERY_VALUE, &queryOnly), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTest, 0, KEY_SET_VALUE, &setOnly), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(key_, L"c", 0, KEY_READ, &doomed), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTreeW(key_, L"c"), ERROR_SUCCESS);
  HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7777770));
  wchar_t name[8];
  DWORD cch = 8, type = 0, dw = 0, cb = 4;
  struct Case {
    const char* what;
    std::function<LSTATUS()> call;
    LSTATUS code;
  };
  const Case cases[] = {
      {"open a missing key", [&] { return OpenCode(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Missing", KEY_READ); }, 2},
      {"open below a bad handle", [&] { return OpenCode(bogus, L"x", KEY_READ); }, 6},
      {"query a missing value", [&] { return RegQueryValueExW(key_, L"none", nullptr, nullptr, nullptr, nullptr); }, 2},
      {"delete a missing value", [&] { return RegDeleteValueW(key_, L"none"); }, 2},
      {"a DWORD as text", [&] { return RegGetValueW(key_, nullptr, L"dw", RRF_RT_REG_SZ, nullptr, nullptr, nullptr); },
       1630},
      {"a text as DWORD",
       [&] {
         cb = 4;
         return RegGetValueW(key_, nullptr, L"sz", RRF_RT_REG_DWORD, nullptr, &dw, &cb);
       },
       1630},
      {"a list as text",
       [&] { return RegGetValueW(key_, nullptr, L"multi", RRF_RT_REG_SZ, nullptr, nullptr, nullptr); }, 1630},
      {"a list as a list",
       [&] { return RegGetValueW(key_, nullptr, L"multi", RRF_RT_REG_MULTI_SZ, nullptr, nullptr, nullptr); }, 0},
      {"a QWORD as QWORD",
       [&] { return RegGetValueW(key_, nullptr, L"qw", RRF_RT_REG_QWORD, nullptr, nullptr, nullptr); }, 0},
      {"a QWORD as DWORD",
       [&] { return RegGetValueW(key_, nullptr, L"qw", RRF_RT_REG_DWORD, nullptr, nullptr, nullptr); }, 1630},
      {"no type asked", [&] { return RegGetValueW(key_, nullptr, L"dw", 0, nullptr, nullptr, nullptr); }, 87},
      {"past the last sub-key",
       [&] {
         cch = 8;
         return RegEnumKeyExW(key_, 2, name, &cch, nullptr, nullptr, nullptr, nullptr);
       },
       259},
      {"past the last value",
       [&] {
         cch = 8;
         return RegEnumValueW(key_, 5, name, &cch, nullptr, nullptr, nullptr, nullptr);
       },
       259},
      {"a name buffer too short",
       [&] {
         cch = 1;
         return RegEnumKeyExW(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
       },
       234},
      {"a handle of a deleted key", [&] { return RegQueryValueExW(doomed, L"x", nullptr, &type, nullptr, nullptr); },
       1018},
      {"create below a deleted key",
       [&] {
         HKEY k;
         return RegCreateKeyExW(doomed, L"x", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr);
       },
       1018},
      {"set without KEY_SET_VALUE", [&] { return SetDword(queryOnly, L"v", 1); }, 5},
      {"delete a value without KEY_SET_VALUE", [&] { return RegDeleteValueW(queryOnly, L"dw"); }, 5},
      {"create without KEY_CREATE_SUB_KEY",
       [&] {
         HKEY k;
         return RegCreateKeyExW(queryOnly, L"n", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr);
       },
       5},
      {"enumerate without KEY_ENUMERATE_SUB_KEYS",
       [&] {
         cch = 8;
         return RegEnumKeyExW(queryOnly, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
       },
       5},
      {"query without KEY_QUERY_VALUE",
       [&] { return RegQueryValueExW(setOnly, L"dw", nullptr, nullptr, nullptr, nullptr); }, 5},
      {"delete a key with sub-keys", [&] { return RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kTest, KEY_WOW64_64KEY, 0); }, 5},
      {"delete an empty key that has sub-keys", [&] { return SHDeleteEmptyKeyW(HKEY_LOCAL_MACHINE, kTest); }, 5},
      {"delete a missing key", [&] { return SHDeleteKeyW(key_, L"none"); }, 2},
      {"a key name over 255",
       [&] {
         HKEY k;
         return RegCreateKeyExW(key_, std::wstring(256, L'n').c_str(), 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr);
       },
       87},
      {"close a root", [&] { return RegCloseKey(HKEY_LOCAL_MACHINE); }, 0},
      {"close a bad handle", [&] { return RegCloseKey(bogus); }, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.code) << c.what;
  for (HKEY k : {queryOnly, setOnly, doomed}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(doomed), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ShortBuffersGetTheSize) {
  DWORD type = 0, cb = 0;
  EXPECT_EQ(RegQueryValueExW(key_, L"sz", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(cb, 6u);
  wchar_t text[3] = {};
  cb = 4;
  EXPECT_EQ(RegQueryValueExW(key_, L"sz", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 6u);
  EXPECT_EQ(RegQueryValueExW(key_, L"sz", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(text), L"中文");
  DWORD dw = 0;
  cb = 2;
  EXPECT_EQ(RegQueryValueExW(key_, L"dw", nullptr, nullptr, reinterpret_cast<BYTE*>(&dw), &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 4u);
}

TEST_F(Registry, StringsAreStoredAsUtf16) {
  ASSERT_EQ(SetText(key_, L"emoji", L"😀"), ERROR_SUCCESS);
  // The caller counted 2 bytes per element; UTF-16 needs a surrogate pair, so the size is larger.
  DWORD cb = 0;
  EXPECT_EQ(RegQueryValueExW(key_, L"emoji", nullptr, nullptr, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 6u);
  wchar_t text[3] = {};
  EXPECT_EQ(RegQueryValueExW(key_, L"emoji", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(text), L"😀");
  EXPECT_EQ(Sqlite(Db(), "SELECT hex(data) FROM vals WHERE name IN ('sz','emoji') ORDER BY id"),
            "2D4E87650000\n3DD800DE0000\n");
  // Stored without terminator: RegQueryValueExW hands it back as it is, RegGetValueW terminates it.
  std::wstring bare = L"abc";
  ASSERT_EQ(RegSetValueExW(key_, L"bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(bare.c_str()), 6), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key_, L"bare", nullptr, nullptr, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 6u);
  EXPECT_EQ(RegGetValueW(key_, nullptr, L"bare", RRF_RT_REG_SZ, nullptr, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 8u);
  wchar_t out[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(RegGetValueW(key_, nullptr, L"bare", RRF_RT_REG_SZ, nullptr, out, &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(out), L"abc");
}

TEST_F(Registry, StringSizesCountUtf16BytesAndNeverReachPastTheText) {
  // Each source is followed by text that must not be stored; no count reaches past the source.
  struct Case {
    const char* what;
    DWORD type;
    std::wstring source;
    DWORD cbData;
    std::string stored;  // hex of the UTF-16LE bytes kept
  } cases[] = {
      {"a counted terminator", REG_SZ, std::wstring(L"ab\0XY", 5), 6, "610062000000"},
      {"a count of 4-byte characters stops at the NUL", REG_SZ, std::wstring(L"ab\0XY", 5), 12, "610062000000"},
      {"no terminator counted", REG_SZ, std::wstring(L"abXY", 4), 4, "61006200"},
      {"an odd count drops its last byte", REG_SZ, std::wstring(L"abXY", 4), 5, "61006200"},
      {"nothing", REG_SZ, std::wstring(L"XY", 2), 0, ""},
      {"a list stops at its double NUL", REG_MULTI_SZ, std::wstring(L"a\0b\0\0XYZWV", 10), 20, "61000000620000000000"},
      {"an empty list", REG_MULTI_SZ, std::wstring(L"\0XYZWV", 6), 12, "0000"},
      {"an expandable text", REG_EXPAND_SZ, std::wstring(L"%a%\0XYZWVU", 10), 20, "2500610025000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(RegSetValueExW(key_, L"sized", 0, c.type, reinterpret_cast<const BYTE*>(c.source.data()), c.cbData),
              ERROR_SUCCESS);
    EXPECT_EQ(Sqlite(Db(), "SELECT hex(data) FROM vals WHERE name = 'sized'"),
              c.stored.empty() ? "\n" : c.stored + "\n");
  }
}

TEST_F(Registry, AStringFillsAtMostHalfTheByteCountInElements) {
  // "中文" and its terminator: 6 UTF-16 bytes, three elements.
  struct Case {
    const char* what;
    DWORD cb;
    LSTATUS result;
    size_t written;
  } cases[] = {
      {"odd and short", 5, ERROR_MORE_DATA, 0},
      {"exact", 6, ERROR_SUCCESS, 3},
      {"odd and enough", 7, ERROR_SUCCESS, 3},
      {"room to spare", 16, ERROR_SUCCESS, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool enumerate : {false, true}) {
      wchar_t text[8];
      std::wmemset(text, L'x', 8);
      DWORD cb = c.cb, type = 0;
      wchar_t name[8];
      DWORD nameLength = 8;
      LSTATUS r = enumerate
                      ? RegEnumValueW(key_, 0, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(text), &cb)
                      : RegQueryValueExW(key_, L"sz", nullptr, &type, reinterpret_cast<BYTE*>(text), &cb);
      EXPECT_EQ(r, c.result);
      EXPECT_EQ(cb, 6u);
      EXPECT_EQ(std::wstring(text, 8),
                std::wstring(L"中文\0", 3).substr(0, c.written) + std::wstring(8 - c.written, L'x'));
    }
  }
}

TEST_F(Registry, GetValueExpandsAndReportsText) {
  DWORD type = 0, cb = 0;
  EXPECT_EQ(RegQueryValueExW(key_, L"ex", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(RegGetValueW(key_, nullptr, L"ex", RRF_RT_REG_SZ, &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(cb, 26u);  // C:\Windows\x and its terminator
  wchar_t text[13] = {};
  cb = 24;
  EXPECT_EQ(RegGetValueW(key_, nullptr, L"ex", RRF_RT_REG_SZ, nullptr, text, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 26u);
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kTest, L"ex", RRF_RT_ANY, &type, text, &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(text), L"C:\\Windows\\x");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  DWORD dw = 0;
  cb = 4;
  EXPECT_EQ(RegGetValueW(key_, nullptr, L"dw", RRF_RT_REG_DWORD, &type, &dw, &cb), ERROR_SUCCESS);
  EXPECT_EQ(dw, 7u);
}

TEST_F(Registry, EnumerationOrders) {
  std::vector<std::wstring> keys, values;
  wchar_t name[64];
  DWORD cch = 64;
  for (DWORD i = 0; RegEnumKeyExW(key_, i, name, &cch, nullptr, nullptr, nullptr, nullptr) == 0; ++i, cch = 64)
    keys.emplace_back(name, cch);
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"A", L"b", L"c"}));
  ASSERT_EQ(SetDword(key_, L"SZ", 1), ERROR_SUCCESS);  // same value, other spelling: keeps its place
  DWORD type = 0;
  for (DWORD i = 0; RegEnumValueW(key_, i, name, &cch, nullptr, &type, nullptr, nullptr) == 0; ++i, cch = 64)
    values.emplace_back(name, cch);
  EXPECT_EQ(values, (std::vector<std::wstring>{L"sz", L"dw", L"ex", L"multi", L"qw"}));
  EXPECT_EQ(OpenCode(HKEY_LOCAL_MACHINE, L"software\\QXTEST\\C\\Deep", KEY_READ), ERROR_SUCCESS);
}

TEST_F(Registry, CreateMakesParentsAndTellsTheDisposition) {
  DWORD disposition = 0;
  RegCloseKey(Create(key_, L"n1\\n2\\n3", KEY_READ, &disposition));
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(Create(key_, L"N1\\N2\\N3", KEY_READ, &disposition));
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  // A tree deletion without a sub-key empties the key and keeps it.
  ASSERT_EQ(RegDeleteTreeW(key_, nullptr), ERROR_SUCCESS);
  wchar_t name[8];
  DWORD cch = 8;
  EXPECT_EQ(RegEnumKeyExW(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumValueW(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(OpenCode(HKEY_LOCAL_MACHINE, kTest, KEY_READ), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kTest, KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
  EXPECT_EQ(OpenCode(HKEY_LOCAL_MACHINE, kTest, KEY_READ), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, ThirtyTwoBitViewLivesUnderWow6432Node) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\V32", KEY_WRITE | KEY_WOW64_32KEY));
  EXPECT_EQ(OpenCode(HKEY_LOCAL_MACHINE, L"SOFTWARE\\V32", KEY_READ), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenCode(HKEY_LOCAL_MACHINE, L"SOFTWARE\\V32", KEY_READ | KEY_WOW64_64KEY), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenCode(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\V32", KEY_READ), ERROR_SUCCESS);
  EXPECT_EQ(OpenCode(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\V32", KEY_READ | KEY_WOW64_32KEY), ERROR_SUCCESS);
  EXPECT_EQ(OpenCode(HKEY_LOCAL_MACHINE, L"SOFTWARE\\V32", KEY_READ | KEY_WOW64_32KEY), ERROR_SUCCESS);
  EXPECT_EQ(OpenCode(HKEY_LOCAL_MACHINE, kTest, KEY_READ | KEY_WOW64_32KEY), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, WithoutElevationOnlyTheOwnHiveIsWritable) {
  HKEY other = Create(HKEY_USERS, L"S-1-5-21-9-9-9-1002\\Software");
  RegCloseKey(other);
  machine_.Set("user.elevated", false);
  const std::wstring own = L"S-1-5-21-100-200-300-1001\\Software";
  struct Case {
    HKEY root;
    std::wstring sub;
    REGSAM sam;
    LSTATUS code;
  };
  const Case cases[] = {
      {HKEY_LOCAL_MACHINE, kTest, KEY_READ, 0},
      {HKEY_LOCAL_MACHINE, kTest, KEY_WRITE, 5},
      {HKEY_LOCAL_MACHINE, kTest, KEY_READ | DELETE, 5},
      {HKEY_LOCAL_MACHINE, kTest, KEY_READ | WRITE_DAC, 5},
      {HKEY_CLASSES_ROOT, L"", KEY_SET_VALUE, 5},
      {HKEY_USERS, L"S-1-5-21-9-9-9-1002\\Software", KEY_READ, 0},
      {HKEY_USERS, L"S-1-5-21-9-9-9-1002\\Software", KEY_CREATE_SUB_KEY, 5},
      {HKEY_USERS, own, KEY_ALL_ACCESS, 0},
      {HKEY_CURRENT_USER, L"Software", KEY_ALL_ACCESS, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OpenCode(c.root, c.sub, c.sam), c.code) << std::string(c.sub.begin(), c.sub.end());
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\New", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), 5);
  EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, L"x", 1), 5);
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTest), 5);
  key = Create(HKEY_CURRENT_USER, L"Software\\Mine");
  EXPECT_EQ(SetDword(key, L"x", 1), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(OpenCode(HKEY_USERS, own + L"\\Mine", KEY_READ), ERROR_SUCCESS);
}

TEST(RegistryStore, RandomBytesGiveBadDbFromEveryCall) {
  qx::test::TempMachine machine;
  std::mt19937 gen(42);
  std::string junk(8192, '\0');
  for (auto& c : junk) c = static_cast<char>(gen());
  std::ofstream(machine.Path("registry.db"), std::ios::binary | std::ios::trunc) << junk;
  qx::machine::Reload();
  HKEY key = nullptr;
  DWORD cb = 0;
  wchar_t name[8];
  DWORD cch = 8;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &key), ERROR_BADDB);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"X", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), ERROR_BADDB);
  EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, L"x", nullptr, nullptr, nullptr, &cb), ERROR_BADDB);
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE", L"x", RRF_RT_ANY, nullptr, nullptr, &cb), ERROR_BADDB);
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, L"x", 1), ERROR_BADDB);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"x"), ERROR_BADDB);
  EXPECT_EQ(RegEnumKeyExW(HKEY_LOCAL_MACHINE, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_BADDB);
}

// Run by WritesOfTwoProcessesAllLand in child processes.
TEST(RegistryChild, DISABLED_WriteValues) {
  const char* root = std::getenv("QX_TARGET_MACHINE");
  const char* prefix = std::getenv("QX_VALUE_PREFIX");
  ASSERT_TRUE(root && prefix);
  qx::machine::Switch(root);
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared");
  std::wstring p(prefix, prefix + std::strlen(prefix));
  for (DWORD i = 0; i < 200; ++i) ASSERT_EQ(SetDword(key, (p + std::to_wstring(i)).c_str(), i), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(RegistryStore, WritesOfTwoProcessesAllLand) {
  qx::test::TempMachine machine;
  auto [a, b] = qx::test::RunTwoWriters("platform_tests", "RegistryChild.DISABLED_WriteValues", machine.Root());
  ASSERT_EQ(a.exitCode, 0) << a.out;
  ASSERT_EQ(b.exitCode, 0) << b.out;
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared", KEY_READ);
  for (const wchar_t* prefix : {L"a", L"b"})
    for (DWORD i = 0; i < 200; ++i) {
      DWORD v = ~0u, cb = 4;
      ASSERT_EQ(RegQueryValueExW(key, (prefix + std::to_wstring(i)).c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(&v), &cb),
                0);
      EXPECT_EQ(v, i);
    }
  RegCloseKey(key);
  EXPECT_EQ(Sqlite(machine.Path("registry.db"), "PRAGMA integrity_check"), "ok\n");
}

TEST(SystemInfo, ArchitectureFollowsTheMachine) {
  using Fn = void (*)(LPSYSTEM_INFO);
  auto exported = reinterpret_cast<Fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32"), "GetNativeSystemInfo")));
  ASSERT_NE(exported, nullptr);
  for (auto [arch, code] : {std::pair{"amd64", 9}, {"x86", 0}, {"arm64", 12}, {"ia64", 6}}) {
    qx::test::TempMachine machine({{"windows", {{"arch", arch}}}, {"processor", {{"logical", 4}}}});
    SYSTEM_INFO native{}, plain{};
    exported(&native);
    GetSystemInfo(&plain);
    EXPECT_EQ(native.wProcessorArchitecture, code) << arch;
    EXPECT_EQ(plain.wProcessorArchitecture, code) << arch;
    EXPECT_EQ(native.dwNumberOfProcessors, 4u);
  }
}

TEST(Environment, ExpandKeepsUnknownNamesAndAnswersTheSize) {
  qx::test::TempMachine machine;
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  const Case cases[] = {
      {L"%SystemRoot%\\x", L"C:\\Windows\\x"},
      {L"%systemdrive%%NOPE%", L"C:%NOPE%"},
      {L"100%", L"100%"},
      {L"%%", L"%%"},
      {L"a%TEMP", L"a%TEMP"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    wchar_t buf[64];
    DWORD n = ExpandEnvironmentStringsW(c.in, buf, 64);
    EXPECT_EQ(n, wcslen(c.out) + 1) << c.in;
    EXPECT_EQ(std::wstring(buf), c.out);
  }
  wchar_t small[4];
  EXPECT_EQ(ExpandEnvironmentStringsW(L"%SystemRoot%", small, 4), 11u);
}

TEST(RuntimeNumbers, LeadingNumbers) {
  struct Case {
    const wchar_t* text;
    int i;
    long long i64;
    double d;
  };
  const Case cases[] = {
      {L"12345", 12345, 12345, 12345},
      {L"  -42xyz", -42, -42, -42},
      {L"abc", 0, 0, 0},
      {L"", 0, 0, 0},
      {L"9000000000", INT_MAX, 9000000000LL, 9e9},
      {L"1.5e3", 1, 1, 1500},
      {L"-9000000000", INT_MIN, -9000000000LL, -9e9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_wtoi(c.text), c.i) << c.text;
    EXPECT_EQ(_wtoi64(c.text), c.i64) << c.text;
    EXPECT_DOUBLE_EQ(_wtof(c.text), c.d) << c.text;
  }
}

}  // namespace
