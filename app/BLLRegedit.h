// The product's own registry key, HKEY_LOCAL_MACHINE\SOFTWARE\QXReNewSystem (64-bit view), and
// its one switch "EnablePePlus": the extended PE package when not zero. Registry errors never
// leave this class.
#pragma once
#include <string>

// The key's full path, set before the entry point runs.
extern const std::wstring g_productRegKeyPath;

class CBLLRegedit {
 public:
  // Makes the key when it is missing.
  static void OpenProductKey();
  // True for a value that is not zero, and for one that cannot be read as a DWORD (missing or of
  // another type); false when the key cannot be opened.
  static bool IsEnablePePlus();
  // Whether the value exists, of any type; the key is not made.
  static bool GetEnablePePlus();
  static void SetEnablePePlus(bool enable);
};
