// Version blocks of the system files, and the registry's version values they sit beside.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "qx/testing.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;

struct FileVersion {
  DWORD ms = 0, ls = 0;
};

// GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW of "\", as the product calls them.
DWORD Read(const wchar_t* name, FileVersion* out) {
  SetLastError(kUntouched);
  DWORD handle = kUntouched;
  DWORD size = GetFileVersionInfoSizeW(name, &handle);
  if (!size) return GetLastError();
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size + 16, 0xCC);
  if (!GetFileVersionInfoW(name, 0, size, block.data())) return GetLastError();
  EXPECT_EQ(block[size], 0xCC);  // nothing past the size it gave
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length)) return GetLastError();
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
  EXPECT_GE(reinterpret_cast<BYTE*>(fixed), block.data());
  EXPECT_LE(reinterpret_cast<BYTE*>(fixed + 1), block.data() + size);
  *out = {fixed->dwFileVersionMS, fixed->dwFileVersionLS};
  return 0;
}

TEST(VersionInfo, SystemFilesCarryTheMachinesVersion) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"windows": {"kernel32_revision": 3636}})"));
  std::ofstream(machine.Path("drives/C/Windows/System32/other.dll")) << "x";
  struct Case {
    const char* what;
    const wchar_t* name;
    DWORD error;
    FileVersion version;
  } cases[] = {
      {"kernel32 by name", L"kernel32", 0, {0x000A0000, (19045u << 16) | 3636}},
      {"any case, with extension", L"KERNEL32.DLL", 0, {0x000A0000, (19045u << 16) | 3636}},
      {"by its path", L"C:\\Windows\\System32\\kernel32.dll", 0, {0x000A0000, (19045u << 16) | 3636}},
      {"ntdll has the update revision", L"ntdll.dll", 0, {0x000A0000, (19045u << 16) | 3803}},
      {"another file has no version", L"C:\\Windows\\System32\\other.dll", ERROR_RESOURCE_TYPE_NOT_FOUND, {}},
      {"another file by name", L"other.dll", ERROR_RESOURCE_TYPE_NOT_FOUND, {}},
      {"kernel32 elsewhere is another file", L"D:\\kernel32.dll", ERROR_FILE_NOT_FOUND, {}},
      {"missing", L"C:\\Windows\\System32\\none.dll", ERROR_FILE_NOT_FOUND, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileVersion v;
    EXPECT_EQ(Read(c.name, &v), c.error);
    EXPECT_EQ(v.ms, c.version.ms);
    EXPECT_EQ(v.ls, c.version.ls);
  }
  machine.Set("windows.kernel32_revision", nullptr);
  FileVersion v;
  ASSERT_EQ(Read(L"kernel32", &v), 0u);
  EXPECT_EQ(v.ls, (19045u << 16) | 3803);  // the revision follows ubr by default
}

TEST(VersionInfo, ShortBuffersAndOtherSubBlocksFail) {
  qx::test::TempMachine machine;
  DWORD size = GetFileVersionInfoSizeW(L"kernel32", nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  SetLastError(kUntouched);
  EXPECT_FALSE(GetFileVersionInfoW(L"kernel32", 0, size - 1, block.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(GetFileVersionInfoW(L"kernel32", 0, size, block.data()));
  LPVOID value = nullptr;
  UINT length = kUntouched;
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

// What a fresh registry says about the version, read as the product reads it.
struct RegistryVersion {
  bool hasMajor;
  DWORD major, minor;
  std::wstring version;
};

RegistryVersion ReadRegistry() {
  RegistryVersion r{};
  const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  DWORD size = sizeof(DWORD);
  r.hasMajor = RegGetValueW(HKEY_LOCAL_MACHINE, key, L"CurrentMajorVersionNumber", RRF_RT_REG_DWORD, nullptr, &r.major,
                            &size) == ERROR_SUCCESS;
  size = sizeof(DWORD);
  RegGetValueW(HKEY_LOCAL_MACHINE, key, L"CurrentMinorVersionNumber", RRF_RT_REG_DWORD, nullptr, &r.minor, &size);
  wchar_t text[32] = {};
  size = 64;
  RegGetValueW(HKEY_LOCAL_MACHINE, key, L"CurrentVersion", RRF_RT_REG_SZ, nullptr, text, &size);
  r.version = text;
  return r;
}

TEST(VersionInfo, TheRegistryHasTheNumbersOnlyFromWindows10) {
  qx::test::TempMachine machine;
  RegistryVersion ten = ReadRegistry();
  EXPECT_TRUE(ten.hasMajor);
  EXPECT_EQ(ten.major, 10u);
  EXPECT_EQ(ten.minor, 0u);
  EXPECT_EQ(ten.version, L"6.3");
  machine.Set("windows.major", 6);
  machine.Set("windows.minor", 3);
  RegistryVersion eight = ReadRegistry();
  EXPECT_FALSE(eight.hasMajor);
  EXPECT_EQ(eight.version, L"6.3");
  machine.Set("windows.minor", 1);
  EXPECT_EQ(ReadRegistry().version, L"6.1");
  machine.Set("windows.major", 11);
  EXPECT_TRUE(ReadRegistry().hasMajor);
  EXPECT_EQ(ReadRegistry().version, L"6.3");
}

}  // namespace
