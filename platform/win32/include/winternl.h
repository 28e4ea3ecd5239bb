// The ntdll calls the product makes.
// Implemented in ntdll.
#pragma once
#include "winnt.h"

#define VER_NT_WORKSTATION 0x0000001

// Linux: the machine's windows.major, minor and build, platform id VER_PLATFORM_WIN32_NT, an empty
// service-pack text; an OSVERSIONINFOEXW (size 284) also gets product type VER_NT_WORKSTATION.
// STATUS_INVALID_PARAMETER for another size. Also reached by GetProcAddress(ntdll, "RtlGetVersion").
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation);
