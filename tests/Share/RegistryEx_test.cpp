#include "RegistryEx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "SysInfo.h"
#include "qx/testing.h"

namespace {

const wchar_t kKey[] = L"SOFTWARE\\QxEx";

void Put(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS) << name;
}

void PutText(HKEY key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
  Put(key, name, type, text.c_str(), static_cast<DWORD>(text.size() * 2 + 2));
}

HKEY Create(const std::wstring& path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  return key;
}

// The text a call throws, or "no throw".
std::string Thrown(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no throw";
}

// HKLM\SOFTWARE\QxEx with one value of each kind the wrapper reads, made while elevated; the
// machine then runs without elevation.
class RegistryExTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key = Create(kKey);
    PutText(key, L"sz", L"12345");
    PutText(key, L"empty", L"");
    PutText(key, L"one", L"A");
    PutText(key, L"multi", std::wstring(L"first\0second\0", 13), REG_MULTI_SZ);
    PutText(key, L"ex", L"%SystemRoot%", REG_EXPAND_SZ);
    DWORD dw = 0x01020304;
    Put(key, L"dw", REG_DWORD, &dw, 4);
    ULONGLONG qw = 5;
    Put(key, L"qw", REG_QWORD, &qw, 8);
    const BYTE bin[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    Put(key, L"bin", REG_BINARY, bin, 5);
    RegCloseKey(Create(std::wstring(kKey) + L"\\parent\\child"));
    RegCloseKey(key);
    machine_.Set("user.elevated", false);
  }
  qx::test::TempMachine machine_;
};

TEST_F(RegistryExTest, ReadOnlyKeyOpensOnTheSecondAttemptAndRefusesWrites) {
  CRegistryEx reg(HKEY_LOCAL_MACHINE, kKey, L"sz", 1);
  EXPECT_NE(reg.GetKey(), nullptr);
  EXPECT_EQ(reg.GetSz(L"-"), L"12345");
  EXPECT_EQ(Thrown([&] { reg.SetDword(1); }), "Err:5,sz,CRegistryEx::SetRegData");
  reg.SetValueName(L"new");
  EXPECT_EQ(Thrown([&] { reg.SetSz(L"x", REG_SZ); }), "Err:5,new,CRegistryEx::SetRegData");
}

TEST_F(RegistryExTest, EdgeCases) {
  CRegistryEx reg(HKEY_LOCAL_MACHINE, kKey, L"", 1);
  auto value = [&](const wchar_t* name) -> CRegistryEx& { return reg.SetValueName(name); };
  EXPECT_EQ(Thrown([] { CRegistryEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Missing", L"", 1); }),
            "Err:2,SOFTWARE\\Missing,CRegistryEx::Key");
  EXPECT_EQ(value(L"none").GetSz(L"dflt"), L"dflt");
  EXPECT_EQ(Thrown([&] { value(L"dw").GetSz(L""); }), "Err:type not match(4),dw,CRegistryEx::GetSz");
  EXPECT_EQ(value(L"multi").GetSz(L""), L"first");
  EXPECT_EQ(value(L"ex").GetSz(L""), L"%SystemRoot%");
  EXPECT_EQ(value(L"sz").GetDword(9), 12345u);
  EXPECT_EQ(Thrown([&] { value(L"empty").GetDword(9); }), "Err:2 != 4,empty,CRegistryEx::GetDword");
  EXPECT_EQ(Thrown([&] { value(L"qw").GetDword(9); }), "Err:type not match(11),qw,CRegistryEx::GetSz");
  EXPECT_EQ(value(L"one").GetDword(9), static_cast<DWORD>(L'A'));
  EXPECT_EQ(value(L"dw").GetDword(9), 0x01020304u);
  EXPECT_EQ(value(L"none").GetDword(9), 9u);
  EXPECT_EQ(Thrown([&] { value(L"sz").GetBinary(nullptr); }), "Err:type not match(1),sz,CRegistryEx::GetBinary");
  EXPECT_EQ(value(L"none").GetBinary(nullptr), nullptr);
  BYTE* first = value(L"bin").GetBinary(nullptr);
  ASSERT_NE(first, nullptr);
  DWORD size = 0;
  BYTE* second = reg.GetBinary(&size);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::memcmp(second, "\xDE\xAD\xBE\xEF\x01", 5), 0);
  EXPECT_EQ(reg.DelSubHKeyRecurse(L"missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Thrown([&] { reg.DelSubHKey(L"parent"); }), "Err:5,parent,CRegistryEx::DelSubHKey");
  EXPECT_FALSE(value(L"none").DeleteValue());  // read-only: denied, not missing
  EXPECT_FALSE(value(L"").DeleteValue());
  // A failed Key leaves no key open.
  EXPECT_THROW(reg.Key(L"SOFTWARE\\Missing"), std::runtime_error);
  EXPECT_EQ(reg.GetKey(), nullptr);
  EXPECT_EQ(Thrown([&] { value(L"sz").GetSz(L""); }), "Err:hKey is null,sz,CRegistryEx::GetSz");
  EXPECT_EQ(Thrown([&] { reg.GetDword(0); }), "Err:hKey is null,sz,CRegistryEx::GetDword");
  EXPECT_EQ(Thrown([&] { reg.GetBinary(nullptr); }), "Err:hRegKey is null,sz,CRegistryEx::GetBinary");
  EXPECT_EQ(Thrown([&] { reg.DelSubHKeyRecurse(L"x"); }), "Err:hKey ==NULL,CRegistryEx::DelSubHKeyRecurse");
  EXPECT_EQ(Thrown([&] { reg.SetDword(1); }), "Err:6,sz,CRegistryEx::SetRegData");
}

TEST_F(RegistryExTest, WritesWhereAllowed) {
  machine_.Set("user.elevated", true);
  CRegistryEx reg(HKEY_LOCAL_MACHINE, kKey, L"w", 0);
  EXPECT_EQ(reg.SetSz(L"中文", REG_SZ), ERROR_SUCCESS);
  EXPECT_EQ(reg.GetSz(L""), L"中文");
  EXPECT_EQ(reg.SetDword(77), ERROR_SUCCESS);
  EXPECT_EQ(reg.GetDword(0), 77u);
  EXPECT_EQ(reg.SetBinary("\x01\x02", 2), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(std::memcmp(reg.GetBinary(&size), "\x01\x02", 2), 0);
  EXPECT_TRUE(reg.DeleteValue());
  EXPECT_TRUE(reg.DeleteValue());  // a missing value counts as deleted
  EXPECT_EQ(reg.DelSubHKey(L"parent\\child"), ERROR_SUCCESS);
  EXPECT_EQ(reg.DelSubHKeyRecurse(L"parent"), ERROR_SUCCESS);
  HKEY detached = reg.Detach();
  EXPECT_EQ(reg.GetKey(), nullptr);
  reg.Attach(detached);
  EXPECT_EQ(reg.GetKey(), detached);
}

// Both keys exist; which one opens tells which view the wrapper asked for.
TEST(RegistryExView, Wow6432NodeInThePathPicksThe32BitView) {
  for (const char* arch : {"amd64", "x86"}) {
    qx::test::TempMachine machine(qx::machine::Json{{"windows", {{"arch", arch}}}});
    for (const wchar_t* path : {L"SOFTWARE\\App\\wow6432node", L"SOFTWARE\\Wow6432Node\\App\\wow6432node"}) {
      HKEY key = Create(path);
      PutText(key, L"which", path);
      RegCloseKey(key);
    }
    bool is64 = std::string(arch) == "amd64";
    EXPECT_EQ(CSysInfo::Is64BitOS(), is64);
    CRegistryEx viewed(HKEY_LOCAL_MACHINE, L"SOFTWARE\\App\\wow6432node", L"which", 1);
    EXPECT_EQ(viewed.GetSz(L""), is64 ? L"SOFTWARE\\Wow6432Node\\App\\wow6432node" : L"SOFTWARE\\App\\wow6432node")
        << arch;
    CRegistryEx plain(HKEY_LOCAL_MACHINE, L"SOFTWARE\\App\\wow6432node", L"which", 0);
    EXPECT_EQ(plain.GetSz(L""), L"SOFTWARE\\App\\wow6432node") << arch;
  }
}

// Key paths and value names reach the narrow texts in the OEM code page.
TEST(RegistryExText, NamesInTheOemPage) {
  qx::test::TempMachine machine;
  qx::machine::SetProcessCodePages(936, 936);
  EXPECT_EQ(Thrown([] { CRegistryEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\中文", L"", 1); }),
            "Err:2,SOFTWARE\\\xD6\xD0\xCE\xC4,CRegistryEx::Key");
  qx::machine::SetProcessCodePages(1252, 850);
  EXPECT_EQ(Thrown([] { CRegistryEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\é", L"", 1); }),
            "Err:2,SOFTWARE\\\x82,CRegistryEx::Key");
  qx::machine::SetProcessCodePages(0, 0);
}

TEST(SysInfo, BitsFollowTheNativeArchitecture) {
  for (auto [arch, bits] : {std::pair{"amd64", 64}, {"ia64", 64}, {"x86", 32}, {"arm64", 32}}) {
    qx::test::TempMachine machine(qx::machine::Json{{"windows", {{"arch", arch}}}});
    SYSTEM_INFO info{};
    CSysInfo::GetNativeSystemInfo(&info);
    EXPECT_EQ(CSysInfo::GetOSBits(), bits) << arch;
    EXPECT_EQ(CSysInfo::Is64BitOS(), bits == 64) << arch;
  }
}

}  // namespace
