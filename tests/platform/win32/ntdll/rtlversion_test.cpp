#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <cstring>

#include "qx/testing.h"

namespace {

TEST(RtlGetVersion, TheMachinesVersionInBothRecordSizes) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"windows": {"major": 6, "minor": 3, "build": 9600}})"));
  OSVERSIONINFOEXW ex;
  std::memset(&ex, 0xCC, sizeof ex);
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&ex)), STATUS_SUCCESS);
  EXPECT_EQ(ex.dwMajorVersion, 6u);
  EXPECT_EQ(ex.dwMinorVersion, 3u);
  EXPECT_EQ(ex.dwBuildNumber, 9600u);
  EXPECT_EQ(ex.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(ex.szCSDVersion[0], u'\0');
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);

  // Through the export, as a program that finds it at run time calls it.
  using Fn = NTSTATUS(PRTL_OSVERSIONINFOW);
  auto* fn =
      reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "RtlGetVersion")));
  ASSERT_NE(fn, nullptr);
  OSVERSIONINFOW plain;
  std::memset(&plain, 0xCC, sizeof plain);
  plain.dwOSVersionInfoSize = sizeof plain;
  ASSERT_EQ(fn(&plain), STATUS_SUCCESS);
  EXPECT_EQ(plain.dwBuildNumber, 9600u);

  plain.dwOSVersionInfoSize = sizeof plain + 1;
  EXPECT_EQ(fn(&plain), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(RtlGetVersion(nullptr), STATUS_INVALID_PARAMETER);
}

}  // namespace
