// The Microsoft runtime's leading-number readers; the C locale, whatever the host's.
#include <windows.h>
#include <locale.h>

#include <cerrno>
#include <climits>
#include <cwchar>

namespace {

locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

int _wtoi(const wchar_t* str) {
  if (!str) return 0;
  long long v = wcstoll_l(str, nullptr, 10, CLocale());
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

__int64 _wtoi64(const wchar_t* str) { return str ? wcstoll_l(str, nullptr, 10, CLocale()) : 0; }

double _wtof(const wchar_t* str) { return str ? wcstod_l(str, nullptr, CLocale()) : 0.0; }
