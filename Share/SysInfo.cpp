#include "SysInfo.h"

void CSysInfo::GetNativeSystemInfo(LPSYSTEM_INFO info) {
  using NativeInfo = void (*)(LPSYSTEM_INFO);
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  // Older systems lack the export; their answer is the process's own.
  auto native =
      kernel ? reinterpret_cast<NativeInfo>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetNativeSystemInfo")))
             : nullptr;
  if (native)
    native(info);
  else
    ::GetSystemInfo(info);
}

int CSysInfo::GetOSBits() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                 info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64
             ? 64
             : 32;
}

bool CSysInfo::Is64BitOS() { return GetOSBits() == 64; }
