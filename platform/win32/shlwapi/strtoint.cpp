// StrToIntExW: the number at the start of a text, decimal or "0x" hexadecimal.
#include <windows.h>
#include <shlwapi.h>

#include <cwctype>

BOOL StrToIntExW(LPCWSTR pszString, DWORD dwFlags, int* piRet) {
  if (!pszString || !piRet) return FALSE;
  *piRet = 0;
  const wchar_t* p = pszString;
  while (*p == L' ' || *p == L'\t' || *p == L'\n' || *p == L'\r') ++p;
  bool negative = false;
  if (*p == L'-' || *p == L'+') negative = *p++ == L'-';
  unsigned int value = 0;
  if ((dwFlags & STIF_SUPPORT_HEX) && p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
    p += 2;
    if (!std::iswxdigit(static_cast<wint_t>(*p))) return FALSE;
    for (; std::iswxdigit(static_cast<wint_t>(*p)); ++p) {
      unsigned int d = std::iswdigit(static_cast<wint_t>(*p)) ? *p - L'0' : (std::towlower(*p) - L'a' + 10);
      value = value * 16 + d;
    }
  } else {
    if (!std::iswdigit(static_cast<wint_t>(*p))) return FALSE;
    for (; std::iswdigit(static_cast<wint_t>(*p)); ++p) value = value * 10 + static_cast<unsigned int>(*p - L'0');
  }
  *piRet = negative ? -static_cast<int>(value) : static_cast<int>(value);
  return TRUE;
}
