// Operating-system facts: bitness and native processor architecture.
#pragma once
#include <windows.h>

class CSysInfo {
 public:
  virtual ~CSysInfo() = default;

  // GetNativeSystemInfo as kernel32 exports it, else GetSystemInfo.
  static void GetNativeSystemInfo(LPSYSTEM_INFO info);
  // 64 for an AMD64 or IA64 processor, else 32 (so ARM64 answers 32).
  static int GetOSBits();
  static bool Is64BitOS();
};
