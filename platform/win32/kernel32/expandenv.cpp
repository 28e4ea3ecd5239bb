// Environment references in texts (registry values, paths from settings).
#include <windows.h>

#include <cstring>
#include <string>

#include "qx/environment.h"
#include "textout.h"

DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  if (!lpSrc) return qx::text::Fail(ERROR_INVALID_PARAMETER, 0u);
  std::wstring_view src(lpSrc);
  std::wstring out;
  size_t i = 0;
  while (i < src.size()) {
    size_t open = src.find(L'%', i);
    if (open == std::wstring_view::npos) {
      out.append(src.substr(i));
      break;
    }
    out.append(src.substr(i, open - i));
    size_t close = src.find(L'%', open + 1);
    if (close == std::wstring_view::npos) {
      out.append(src.substr(open));
      break;
    }
    auto value = close > open + 1 ? qx::environment::Get(src.substr(open + 1, close - open - 1)) : std::nullopt;
    out.append(value ? std::wstring_view(*value) : src.substr(open, close - open + 1));
    i = close + 1;
  }
  auto size = static_cast<DWORD>(out.size() + 1);
  if (lpDst && nSize >= size) std::memcpy(lpDst, out.c_str(), size * sizeof(wchar_t));
  return size;
}
