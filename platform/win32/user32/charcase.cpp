#include <locale.h>
#include <windows.h>

#include <cwctype>

#include "codepage.h"

namespace {

// Simple (one to one) Unicode case mapping, whatever locale the host process runs in.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

wchar_t MapChar(wchar_t c, bool upper) {
  locale_t locale = Utf8Locale();
  if (locale) return static_cast<wchar_t>(upper ? towupper_l(c, locale) : towlower_l(c, locale));
  if (upper) return c >= L'a' && c <= L'z' ? c - 32 : c;
  return c >= L'A' && c <= L'Z' ? c + 32 : c;
}

// A pointer value below 0x10000 is not a text but one character, answered the same way.
bool IsCharValue(const void* p) { return reinterpret_cast<uintptr_t>(p) < 0x10000; }

LPWSTR MapWide(LPWSTR text, bool upper) {
  if (IsCharValue(text)) {
    auto c = static_cast<wchar_t>(reinterpret_cast<uintptr_t>(text));
    return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(MapChar(c, upper)));
  }
  for (wchar_t* p = text; *p; ++p) *p = MapChar(*p, upper);
  return text;
}

// Maps the character of bytes[0, size) in place when its other case has the same byte length in
// the page; anything else (an undecodable byte, a case the page lacks) stays as it is.
void MapBytes(UINT page, char* bytes, size_t size, bool upper) {
  std::wstring text;
  if (!qx::codepage::ToWide(page, {bytes, size}, text) || text.size() != 1 || text[0] == L'\xFFFD') return;
  wchar_t mapped = MapChar(text[0], upper);
  if (mapped == text[0]) return;
  std::string out;
  bool usedDefault = false;
  if (!qx::codepage::ToBytes(page, {&mapped, 1}, {}, &usedDefault, out) || usedDefault || out.size() != size) return;
  out.copy(bytes, size);
}

// Length of the character that starts at p: the shortest prefix that decodes to one character.
size_t CharLength(UINT page, const char* p) {
  std::wstring text;
  for (size_t k = 1; k <= 4 && p[k - 1]; ++k)
    if (qx::codepage::ToWide(page, {p, k}, text) && text.size() == 1 && text[0] != L'\xFFFD') return k;
  return 1;
}

LPSTR MapNarrow(LPSTR text, bool upper) {
  UINT page = qx::codepage::Resolve(CP_ACP);
  if (IsCharValue(text)) {
    char c = static_cast<char>(reinterpret_cast<uintptr_t>(text) & 0xFF);
    MapBytes(page, &c, 1, upper);
    return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(c)));
  }
  for (char* p = text; *p;) {
    size_t k = CharLength(page, p);
    MapBytes(page, p, k, upper);
    p += k;
  }
  return text;
}

}  // namespace

LPWSTR CharLowerW(LPWSTR lpsz) { return MapWide(lpsz, false); }

LPWSTR CharUpperW(LPWSTR lpsz) { return MapWide(lpsz, true); }

LPSTR CharLowerA(LPSTR lpsz) { return MapNarrow(lpsz, false); }

LPSTR CharUpperA(LPSTR lpsz) { return MapNarrow(lpsz, true); }
