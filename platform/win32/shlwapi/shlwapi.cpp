// Shell path helpers.
#include <shlwapi.h>
#include <windows.h>

#include <cwchar>
#include <cwctype>

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

BOOL PathFileExistsW(LPCWSTR pszPath) { return pszPath && GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES; }

BOOL PathIsDirectoryW(LPCWSTR pszPath) {
  if (!pszPath) return FALSE;
  DWORD a = GetFileAttributesW(pszPath);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? FILE_ATTRIBUTE_DIRECTORY : 0;
}

LPWSTR PathFindFileNameW(LPCWSTR pszPath) {
  if (!pszPath) return nullptr;
  size_t start = 0, len = std::wcslen(pszPath);
  for (size_t i = 0; i + 1 < len; ++i)
    if ((IsSeparator(pszPath[i]) || pszPath[i] == L':') && !IsSeparator(pszPath[i + 1])) start = i + 1;
  return const_cast<LPWSTR>(pszPath + start);
}

LPWSTR PathFindExtensionW(LPCWSTR pszPath) {
  if (!pszPath) return nullptr;
  const wchar_t* dot = nullptr;
  const wchar_t* p = pszPath;
  for (; *p; ++p) {
    if (*p == L'.')
      dot = p;
    else if (IsSeparator(*p) || *p == L' ')
      dot = nullptr;
  }
  return const_cast<LPWSTR>(dot ? dot : p);
}

void PathStripPathW(LPWSTR pszPath) {
  if (!pszPath) return;
  LPWSTR name = PathFindFileNameW(pszPath);
  if (name != pszPath) std::wmemmove(pszPath, name, std::wcslen(name) + 1);
}

void PathRemoveExtensionW(LPWSTR pszPath) {
  if (pszPath) *PathFindExtensionW(pszPath) = 0;
}

BOOL PathRemoveFileSpecW(LPWSTR pszPath) {
  if (!pszPath || !*pszPath) return FALSE;
  size_t len = std::wcslen(pszPath);
  size_t root = 0;
  if (pszPath[0] == L'\\' && pszPath[1] == L'\\')
    root = 2;
  else if (std::iswalpha(pszPath[0]) && pszPath[1] == L':')
    root = pszPath[2] == L'\\' ? 3 : 2;
  else if (pszPath[0] == L'\\')
    root = 1;
  const wchar_t* last = std::wcsrchr(pszPath, L'\\');
  size_t cut = last ? static_cast<size_t>(last - pszPath) : 0;
  if (!last || cut < root) {
    if (len <= root) return FALSE;
    pszPath[root] = 0;
    return TRUE;
  }
  pszPath[cut] = 0;
  return TRUE;
}
