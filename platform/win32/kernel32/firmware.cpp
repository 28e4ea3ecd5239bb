// The firmware's type and its variables, from the machine's description and its efivars/ folder.
#include <windows.h>

#include <cwctype>

#include "qx/efivars.h"
#include "qx/hostfile.h"
#include "qx/machine.h"
#include "qx/process.h"
#include "qx/utf8.h"
#include "textout.h"

using qx::text::Fail;

namespace {

constexpr uint32_t kSystemEnvironmentLuid = 22;  // SeSystemEnvironmentPrivilege

bool Uefi() { return qx::machine::Current()->firmware != "bios"; }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in any case, as the bare lower-case form the files use.
std::string FileGuid(LPCWSTR text) {
  std::wstring_view g = text;
  if (g.size() != 38 || g.front() != L'{' || g.back() != L'}') return "";
  std::string out;
  for (size_t i = 1; i + 1 < g.size(); ++i) {
    wchar_t c = g[i];
    bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? c != L'-' : !std::iswxdigit(c) || c > 127) return "";
    out.push_back(static_cast<char>(std::towlower(c)));
  }
  return out;
}

// 0 and the data, or the error the call reports.
DWORD ReadVariable(LPCWSTR name, LPCWSTR guid, std::string* data) {
  if (!Uefi()) return ERROR_INVALID_FUNCTION;  // what legacy BIOS systems answer
  if (!name || !guid) return ERROR_INVALID_PARAMETER;
  std::string path = qx::efivars::FilePath(qx::machine::Root(), qx::utf8::Encode(name), FileGuid(guid));
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  if (!qx::process::ElevatedPrivilegeEnabled(kSystemEnvironmentLuid)) return ERROR_PRIVILEGE_NOT_HELD;
  std::string bytes;
  if (!qx::hostfile::Read(path, &bytes) || bytes.size() < 4) return ERROR_ENVVAR_NOT_FOUND;
  *data = bytes.substr(4);
  return 0;
}

}  // namespace

BOOL GetFirmwareType(PFIRMWARE_TYPE FirmwareType) {
  if (!FirmwareType) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *FirmwareType = Uefi() ? FirmwareTypeUefi : FirmwareTypeBios;
  return TRUE;
}

DWORD GetFirmwareEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpGuid, PVOID pBuffer, DWORD nSize) {
  std::string data;
  if (DWORD e = ReadVariable(lpName, lpGuid, &data)) return Fail(e, 0u);
  if (!pBuffer || nSize < data.size()) return Fail(ERROR_INSUFFICIENT_BUFFER, 0u);
  std::memcpy(pBuffer, data.data(), data.size());
  // An empty variable reads as 0 bytes: the last error tells it from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(data.size());
}
