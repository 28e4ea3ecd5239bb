// The firmware's type and variables: the machine's description and the efivarfs files in efivars/.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "qx/efivars.h"
#include "qx/machine.h"
#include "qx/testing.h"
#include "untouched.h"

using qx::test::kUntouched;

namespace {

const wchar_t kGlobal[] = L"{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}";
constexpr BYTE kFill = 0xEE;

bool SetSystemEnvironment(bool on) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  TOKEN_PRIVILEGES p{};
  p.PrivilegeCount = 1;
  p.Privileges[0].Attributes = on ? SE_PRIVILEGE_ENABLED : 0;
  bool ok = LookupPrivilegeValueW(nullptr, SE_SYSTEM_ENVIRONMENT_NAME, &p.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &p, sizeof p, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return ok;
}

using GetFirmwareTypeFn = BOOL (*)(PFIRMWARE_TYPE);

GetFirmwareTypeFn LookedUp() {
  return reinterpret_cast<GetFirmwareTypeFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFirmwareType")));
}

TEST(Firmware, TheTypeFollowsTheDescriptionAndIsExportedFromWindows8On) {
  const struct {
    const char* what;
    const char* firmware;
    unsigned major, minor;
    bool exported;
    FIRMWARE_TYPE type;
  } rows[] = {
      {"Windows 10 on UEFI", "uefi", 10, 0, true, FirmwareTypeUefi},
      {"Windows 8 on BIOS", "bios", 6, 2, true, FirmwareTypeBios},
      {"Windows 7 on BIOS", "bios", 6, 1, false, FirmwareTypeBios},
      {"Windows 7 on UEFI", "uefi", 6, 1, false, FirmwareTypeUefi},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(
        qx::machine::Json{{"firmware", r.firmware}, {"windows", {{"major", r.major}, {"minor", r.minor}}}});
    EXPECT_EQ(LookedUp() != nullptr, r.exported);
    FIRMWARE_TYPE type = FirmwareTypeMax;
    EXPECT_TRUE(GetFirmwareType(&type));
    EXPECT_EQ(type, r.type);
    SetLastError(kUntouched);
    EXPECT_FALSE(GetFirmwareType(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(Firmware, ANewUefiMachineStartedFromItsFirstBootOption) {
  qx::test::TempMachine machine;
  ASSERT_TRUE(SetSystemEnvironment(true));
  BYTE current[2] = {kFill, kFill};
  SetLastError(kUntouched);
  ASSERT_EQ(GetFirmwareEnvironmentVariableW(L"BootCurrent", kGlobal, current, sizeof current), 2u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(current[0], 1);
  EXPECT_EQ(current[1], 0);
  BYTE order[4] = {kFill, kFill, kFill, kFill};
  EXPECT_EQ(GetFirmwareEnvironmentVariableW(L"BootOrder", kGlobal, order, sizeof order), 2u);
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[2], kFill);
  // The GUID in any case.
  BYTE option[512];
  DWORD n = GetFirmwareEnvironmentVariableW(L"Boot0001", L"{8be4df61-93ca-11d2-aa0d-00e098032b8c}", option, 512);
  ASSERT_GT(n, 6u);
  const char16_t name[] = u"Windows Boot Manager";
  EXPECT_EQ(std::memcmp(option + 6, name, sizeof name), 0);
}

TEST(Firmware, VariableReadsFailAsWindowsFails) {
  qx::test::TempMachine machine;
  std::string error;
  ASSERT_TRUE(qx::efivars::Write(machine.Root(), "Five", qx::efivars::kGlobalGuid, 7, "12345", &error)) << error;
  ASSERT_TRUE(qx::efivars::Write(machine.Root(), "Empty", qx::efivars::kGlobalGuid, 7, "", &error)) << error;
  const struct {
    const char* what;
    const char* key;  // a description key set for the row, or null
    qx::machine::Json value;
    bool enabled;
    const wchar_t* name;
    const wchar_t* guid;
    DWORD size;
    DWORD read, lastError;
  } rows[] = {
      {"a whole variable", nullptr, {}, true, L"Five", kGlobal, 8, 5, ERROR_SUCCESS},
      {"an exact buffer", nullptr, {}, true, L"Five", kGlobal, 5, 5, ERROR_SUCCESS},
      {"an empty variable", nullptr, {}, true, L"Empty", kGlobal, 8, 0, ERROR_SUCCESS},
      {"a short buffer", nullptr, {}, true, L"Five", kGlobal, 4, 0, ERROR_INSUFFICIENT_BUFFER},
      {"a missing variable", nullptr, {}, true, L"Six", kGlobal, 8, 0, ERROR_ENVVAR_NOT_FOUND},
      {"another namespace",
       nullptr,
       {},
       true,
       L"Five",
       L"{8BE4DF61-93CA-11D2-AA0D-00E098032B8D}",
       8,
       0,
       ERROR_ENVVAR_NOT_FOUND},
      {"a GUID without braces",
       nullptr,
       {},
       true,
       L"Five",
       L"8BE4DF61-93CA-11D2-AA0D-00E098032B8C",
       8,
       0,
       ERROR_INVALID_PARAMETER},
      {"a GUID with a bad digit",
       nullptr,
       {},
       true,
       L"Five",
       L"{8BE4DF61-93CA-11D2-AA0D-00E098032B8G}",
       8,
       0,
       ERROR_INVALID_PARAMETER},
      {"a name that leaves the folder", nullptr, {}, true, L"../Five", kGlobal, 8, 0, ERROR_INVALID_PARAMETER},
      {"the privilege not enabled", nullptr, {}, false, L"Five", kGlobal, 8, 0, ERROR_PRIVILEGE_NOT_HELD},
      {"an unelevated token", "user.elevated", false, true, L"Five", kGlobal, 8, 0, ERROR_PRIVILEGE_NOT_HELD},
      {"a BIOS machine", "firmware", "bios", true, L"Five", kGlobal, 8, 0, ERROR_INVALID_FUNCTION},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.key) machine.Set(r.key, r.value);
    SetSystemEnvironment(r.enabled);
    BYTE buffer[8];
    std::memset(buffer, kFill, sizeof buffer);
    SetLastError(kUntouched);
    EXPECT_EQ(GetFirmwareEnvironmentVariableW(r.name, r.guid, buffer, r.size), r.read);
    EXPECT_EQ(GetLastError(), r.lastError);
    EXPECT_EQ(std::memcmp(buffer, "12345", r.read), 0);
    EXPECT_EQ(buffer[r.read], kFill);
    if (r.key) {
      machine.Set("firmware", "uefi");
      machine.Set("user.elevated", true);
    }
  }
}

}  // namespace
