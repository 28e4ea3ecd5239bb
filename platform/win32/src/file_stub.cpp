// Placeholder until the file calls land: pipe handles only.
#include <windows.h>

#include "qx/pipe.h"

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (qx::pipe::IsPipeName(lpFileName))
    return qx::pipe::Open(lpFileName, dwDesiredAccess, dwCreationDisposition, dwFlagsAndAttributes);
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD n, LPDWORD read, LPOVERLAPPED ov) {
  if (auto r = qx::pipe::Read(hFile, lpBuffer, n, read, ov)) return *r;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD n, LPDWORD written, LPOVERLAPPED ov) {
  if (auto r = qx::pipe::Write(hFile, lpBuffer, n, written, ov)) return *r;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
