// Version blocks of the system files whose version the machine describes. The block has the
// Windows layout (VS_VERSIONINFO with its fixed part, no string tables), so a caller that walks it
// by hand reads what it would read on Windows.
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>

#include "qx/environment.h"
#include "qx/files.h"
#include "qx/fixme.h"
#include "qx/machine.h"
#include "textout.h"

using qx::text::Fail;

namespace {

const char16_t kKey[] = u"VS_VERSION_INFO";
constexpr DWORD kFixedAt = 40;  // 3 WORDs and the key with its NUL (38 bytes), aligned to 4
constexpr DWORD kBlockSize = kFixedAt + sizeof(VS_FIXEDFILEINFO);

struct Version {
  unsigned major, minor, build, revision;
};

// "kernel32", "NTDLL.DLL" or their paths in System32 -> the folded file name; else empty.
std::wstring SystemFile(const std::wstring& name) {
  std::wstring file = qx::files::Fold(name);
  bool bare = file.find_first_of(L"\\/:") == std::wstring::npos;
  if (!bare) {
    std::wstring full;
    if (qx::files::FullPath(name, &full) != 0) return L"";
    file = qx::files::Fold(full);
  }
  size_t base = bare ? 0 : file.rfind(L'\\') + 1;
  if (file.find(L'.', base) == std::wstring::npos) file += L".DLL";
  std::wstring baseName = file.substr(base);
  if (baseName != L"KERNEL32.DLL" && baseName != L"NTDLL.DLL") return L"";
  if (!bare && file != qx::files::Fold(qx::environment::SystemDirectory() + L"\\" + baseName)) return L"";
  return baseName;
}

// The version of a name, or the error for it: another existing file has no version block.
uint32_t Find(LPCWSTR name, Version* out) {
  if (!name || !*name) return ERROR_INVALID_PARAMETER;
  std::wstring file = SystemFile(name);
  if (!file.empty()) {
    const auto& windows = qx::machine::Current()->windows;
    unsigned revision = file == L"KERNEL32.DLL" ? windows.kernel32Revision.value_or(windows.ubr) : windows.ubr;
    *out = {windows.major, windows.minor, windows.build, revision};
    return 0;
  }
  std::wstring path = name;
  if (path.find_first_of(L"\\/:") == std::wstring::npos) path = qx::environment::SystemDirectory() + L"\\" + path;
  std::wstring full;
  qx::files::Target t;
  if (qx::files::FullPath(path, &full) != 0 || qx::files::Resolve(full, &t) != 0 || !t.exists)
    return ERROR_FILE_NOT_FOUND;
  return ERROR_RESOURCE_TYPE_NOT_FOUND;
}

void Build(const Version& v, BYTE* block) {
  std::memset(block, 0, kBlockSize);
  const WORD head[3] = {static_cast<WORD>(kBlockSize), static_cast<WORD>(sizeof(VS_FIXEDFILEINFO)), 0};
  std::memcpy(block, head, sizeof head);
  std::memcpy(block + sizeof head, kKey, sizeof kKey);
  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = VS_FFI_SIGNATURE;
  fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  fixed.dwFileVersionMS = fixed.dwProductVersionMS = (v.major << 16) | (v.minor & 0xFFFF);
  fixed.dwFileVersionLS = fixed.dwProductVersionLS = (v.build << 16) | (v.revision & 0xFFFF);
  fixed.dwFileFlagsMask = 0x3F;
  fixed.dwFileOS = VOS_NT_WINDOWS32;
  fixed.dwFileType = VFT_DLL;
  std::memcpy(block + kFixedAt, &fixed, sizeof fixed);
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  Version v{};
  if (uint32_t e = Find(lptstrFilename, &v)) return Fail(e, 0u);
  return kBlockSize;
}

BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
  (void)dwHandle;  // ignored by Windows too
  Version v{};
  if (uint32_t e = Find(lptstrFilename, &v)) return Fail(e, FALSE);
  if (!lpData || dwLen < kBlockSize) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  Build(v, static_cast<BYTE*>(lpData));
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (!pBlock || !lpSubBlock || !lplpBuffer || !puLen) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (std::wstring(lpSubBlock) != L"\\") {
    qx::Fixme("VerQueryValueW", "sub-block other than the root");
    return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
  }
  const BYTE* block = static_cast<const BYTE*>(pBlock);
  WORD head[3];
  std::memcpy(head, block, sizeof head);
  if (head[1] != sizeof(VS_FIXEDFILEINFO) || std::memcmp(block + sizeof head, kKey, sizeof kKey) != 0)
    return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
  *lplpBuffer = const_cast<BYTE*>(block + kFixedAt);
  *puLen = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}
