// Test helper: the address the product probes the network with (HKLM\SOFTWARE\QXReNewSystem
// NetworkProbeUrl) on the current machine.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

inline void SetProbeUrl(const std::wstring& url) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QXReNewSystem", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, L"NetworkProbeUrl", 0, REG_SZ, reinterpret_cast<const BYTE*>(url.c_str()),
                           static_cast<DWORD>((url.size() + 1) * 2)),  // UTF-16 bytes
            ERROR_SUCCESS);
  RegCloseKey(key);
}
