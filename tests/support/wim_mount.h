// Whether the image tool keeps any mount record: one stays while an image is mounted.
#pragma once
#include <windows.h>

namespace qx::test {

inline bool WimMountRecorded() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\WIMMount\\Mounted Images", 0, KEY_READ | KEY_WOW64_64KEY,
                    &key) != ERROR_SUCCESS)
    return false;
  wchar_t name[64];
  DWORD length = 64;
  bool any = RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return any;
}

}  // namespace qx::test
