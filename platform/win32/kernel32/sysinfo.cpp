// What the machine says about its processor.
#include <windows.h>

#include <cstring>

#include "qx/machine.h"

void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  auto snap = qx::machine::Current();
  const std::string& arch = snap->windows.arch;
  int logical = snap->processor.logical;
  if (logical < 1) logical = 1;
  SYSTEM_INFO info;
  std::memset(&info, 0, sizeof info);
  bool is32 = arch == "x86";
  if (arch == "x86") {
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info.dwProcessorType = 586;
  } else if (arch == "arm64") {
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
  } else if (arch == "ia64") {
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_IA64;
    info.dwProcessorType = 2200;
  } else {
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info.dwProcessorType = 8664;
  }
  info.dwPageSize = 4096;
  info.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(is32 ? 0x7FFEFFFFull : 0x7FFFFFFEFFFFull);
  info.dwNumberOfProcessors = static_cast<DWORD>(logical);
  info.dwActiveProcessorMask = logical >= 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << logical) - 1);
  info.dwAllocationGranularity = 65536;
  info.wProcessorLevel = 6;
  *lpSystemInfo = info;
}

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) { GetNativeSystemInfo(lpSystemInfo); }
