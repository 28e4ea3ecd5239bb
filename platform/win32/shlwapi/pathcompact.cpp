// PathCompactPathW: a path shortened to a pixel width in the DC's font.
#include <shlwapi.h>
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "qx/draw.h"

BOOL PathCompactPathW(HDC hDC, LPWSTR pszPath, UINT dx) {
  if (!pszPath) return FALSE;
  auto dc = qx::draw::GetDcObject(hDC);
  LOGFONTW font = dc ? dc->Font() : qx::draw::DefaultFont();
  std::wstring path = pszPath;
  auto fits = [&](const std::wstring& s) { return UINT(qx::draw::MeasureLine(font, s).cx) <= dx; };
  if (fits(path)) return TRUE;
  // Folders before the file name; the first one (the drive or root) stays.
  size_t slash = path.find_last_of(L'\\');
  std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
  std::vector<std::wstring> folders;
  if (slash != std::wstring::npos) {
    std::wstring head = path.substr(0, slash);
    size_t start = 0;
    while (true) {
      size_t end = head.find(L'\\', start);
      folders.push_back(head.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
      if (end == std::wstring::npos) break;
      start = end + 1;
    }
  }
  std::wstring result;
  bool done = false;
  for (size_t keep = folders.size(); keep-- > 1 && !done;) {
    std::wstring candidate;
    for (size_t i = 0; i < keep; ++i) candidate += folders[i] + L"\\";
    candidate += L"...\\" + file;
    if (fits(candidate)) {
      result = candidate;
      done = true;
    }
  }
  if (!done) {
    // Still too wide: the file name alone, ending in "...".
    std::wstring prefix = folders.empty() ? L"" : L"...\\";
    if (fits(prefix + file)) {
      result = prefix + file;
    } else {
      result = L"...";
      for (size_t n = file.size(); n-- > 0;) {
        std::wstring candidate = file.substr(0, n) + L"...";
        if (fits(candidate)) {
          result = candidate;
          break;
        }
      }
    }
  }
  // Callers hand in buffers of at least MAX_PATH characters.
  if (result.size() >= MAX_PATH && result.size() > path.size())
    result.resize(std::max<size_t>(path.size(), MAX_PATH - 1));
  std::wcscpy(pszPath, result.c_str());
  return TRUE;
}
