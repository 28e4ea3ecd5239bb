// The ANSI forms of the file calls: names read in the machine's ANSI code page.
#include <errno.h>
#include <windows.h>

#include <string>

namespace {

// False when the text does not convert; the last error is then the converter's.
bool Widen(LPCSTR text, std::wstring* out) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return false;
  out->assign(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out->data(), n);
  out->resize(static_cast<size_t>(n - 1));
  return true;
}

}  // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile) {
  std::wstring name;
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!Widen(lpFileName, &name)) return INVALID_HANDLE_VALUE;
  return CreateFileW(name.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                     dwFlagsAndAttributes, hTemplateFile);
}

errno_t fopen_s(FILE** pFile, const char* filename, const char* mode) {
  if (!pFile) return EINVAL;
  *pFile = nullptr;
  std::wstring name, wideMode;
  if (!filename || !mode) return EINVAL;
  if (!Widen(filename, &name) || !Widen(mode, &wideMode)) return EINVAL;
  return _wfopen_s(pFile, name.c_str(), wideMode.c_str());
}
