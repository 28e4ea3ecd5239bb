// The version that ntdll reports: the machine's, whatever compatibility a program asks for.
#include <windows.h>
#include <winternl.h>

#include "qx/machine.h"

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation) {
  if (!lpVersionInformation) return STATUS_INVALID_PARAMETER;
  DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) return STATUS_INVALID_PARAMETER;
  const auto& windows = qx::machine::Current()->windows;
  lpVersionInformation->dwMajorVersion = windows.major;
  lpVersionInformation->dwMinorVersion = windows.minor;
  lpVersionInformation->dwBuildNumber = windows.build;
  lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  lpVersionInformation->szCSDVersion[0] = 0;
  if (size == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<PRTL_OSVERSIONINFOEXW>(lpVersionInformation);
    ex->wServicePackMajor = ex->wServicePackMinor = ex->wSuiteMask = 0;
    ex->wProductType = windows.productType == "server" ? VER_NT_SERVER : VER_NT_WORKSTATION;
    ex->wReserved = 0;
  }
  return STATUS_SUCCESS;
}
