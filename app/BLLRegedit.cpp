#include "BLLRegedit.h"

#include <windows.h>

#include <exception>

#include "BLLLog.h"
#include "RegistryPath.h"

namespace {

const wchar_t kSwitch[] = L"EnablePePlus";

}  // namespace

void CBLLRegedit::OpenProductKey() {
  if (!RegKeyExistsByPath(g_productRegKeyPath)) RegCreateKeyByPath(g_productRegKeyPath);
}

bool CBLLRegedit::IsEnablePePlus() {
  try {
    OpenProductKey();
    RegistryKey key = RegistryKey::Open(g_productRegKeyPath);
    // A missing or mistyped value reads as 0xFFFFFFFF, which counts as on.
    DWORD value = key.Value(kSwitch).GetDword();
    BLLLog::Log(L"IsEnablePePlus %d", __FILE__, __LINE__, false, static_cast<int>(value));
    return value != 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool CBLLRegedit::GetEnablePePlus() {
  try {
    return RegistryKey::Open(g_productRegKeyPath).Value(kSwitch).Exists();
  } catch (const std::exception&) {
    return false;
  }
}

void CBLLRegedit::SetEnablePePlus(bool enable) {
  try {
    OpenProductKey();
    BLLLog::Log(L"SetEnablePePlus %d", __FILE__, __LINE__, false, static_cast<int>(enable));
    RegistryKey::OpenEx(g_productRegKeyPath, KEY_WRITE).SetNumber(kSwitch, enable ? 1 : 0, REG_DWORD);
  } catch (const std::exception&) {
  }
}
