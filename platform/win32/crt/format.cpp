// The Microsoft runtime's printf family over one formatter of our own: glibc's wide printf reads
// %s as narrow and knows neither %S nor %I64d, so nothing here goes through it except the digits
// of floating-point values.
#include <windows.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

namespace {

enum class Size { None, Char8, Short16, Long32, Wide64, WideText };

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  long long width = 0;
  long long precision = -1;  // -1: none given
  Size size = Size::None;
};

// The ANSI page's view of a narrow text or character; the last error stays as the caller left it.
std::optional<std::wstring> AnsiToWide(const char* text, size_t length) {
  if (length == 0) return std::wstring();
  if (length > INT_MAX) return std::nullopt;
  DWORD saved = GetLastError();
  int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  int m = n > 0 ? MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), out.data(), n) : 0;
  SetLastError(saved);
  if (n <= 0 || m != n) return std::nullopt;
  return out;
}

std::optional<std::string> WideToAnsi(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  if (length > INT_MAX) return std::nullopt;
  DWORD saved = GetLastError();
  int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  int m = n > 0 ? WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr) : 0;
  SetLastError(saved);
  if (n <= 0 || m != n) return std::nullopt;
  return out;
}

template <class C>
size_t Length(const C* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// With a precision the text need not end in a zero ("%.8s" of a field): where each source unit makes
// at least one output unit, no more are read than `precision`.
template <class C>
size_t LengthAtMost(const C* text, long long precision) {
  if (precision < 0) return Length(text);
  size_t n = 0;
  while (static_cast<unsigned long long>(n) < static_cast<unsigned long long>(precision) && text[n]) ++n;
  return n;
}

// A precision cuts a text without splitting a character that a conversion made multi-byte.
std::optional<std::string> WideToAnsiAtMost(const wchar_t* text, size_t length, size_t limit) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    auto one = WideToAnsi(text + i, 1);
    if (!one) return std::nullopt;
    if (out.size() + one->size() > limit) break;
    out += *one;
  }
  return out;
}

template <class C>
class Formatter {
 public:
  using Text = std::basic_string<C>;

  // The whole output, or nothing when the format is refused.
  std::optional<Text> Run(const C* format, va_list& ap) {
    if (!format) return std::nullopt;
    for (const C* p = format; *p;) {
      if (*p != C('%')) {
        out_ += *p++;
        continue;
      }
      ++p;
      if (*p == C('%')) {
        out_ += *p++;
        continue;
      }
      Spec spec;
      if (!ParseSpec(p, ap, spec)) return std::nullopt;
      if (!Convert(*p++, spec, ap)) return std::nullopt;
    }
    return std::move(out_);
  }

 private:
  static bool Digit(C c) { return c >= C('0') && c <= C('9'); }

  // Reads digits; refuses a positional argument ("%1$d") and values past INT_MAX.
  static bool Number(const C*& p, long long& value) {
    value = 0;
    while (Digit(*p)) {
      value = value * 10 + (*p++ - C('0'));
      if (value > INT_MAX) return false;
    }
    return *p != C('$');
  }

  static bool ParseSpec(const C*& p, va_list& ap, Spec& spec) {
    for (;; ++p) {
      if (*p == C('-'))
        spec.left = true;
      else if (*p == C('+'))
        spec.plus = true;
      else if (*p == C(' '))
        spec.space = true;
      else if (*p == C('#'))
        spec.alt = true;
      else if (*p == C('0'))
        spec.zero = true;
      else
        break;
    }
    if (*p == C('*')) {
      ++p;
      long long w = va_arg(ap, int);
      if (w < 0) {
        spec.left = true;
        w = -w;
      }
      spec.width = w;
    } else if (!Number(p, spec.width)) {
      return false;
    }
    if (*p == C('.')) {
      ++p;
      if (*p == C('*')) {
        ++p;
        int prec = va_arg(ap, int);
        spec.precision = prec < 0 ? -1 : prec;
      } else if (!Number(p, spec.precision)) {
        return false;
      }
    }
    if (p[0] == C('h') && p[1] == C('h')) {
      spec.size = Size::Char8;
      p += 2;
    } else if (p[0] == C('h')) {
      spec.size = Size::Short16;
      ++p;
    } else if (p[0] == C('l') && p[1] == C('l')) {
      spec.size = Size::Wide64;
      p += 2;
    } else if (p[0] == C('l')) {
      spec.size = Size::Long32;
      ++p;
    } else if (p[0] == C('w')) {
      spec.size = Size::WideText;
      ++p;
    } else if (p[0] == C('z') || p[0] == C('t') || p[0] == C('j')) {
      spec.size = Size::Wide64;  // size_t, ptrdiff_t and intmax_t are all 64 bits here
      ++p;
    } else if (p[0] == C('I')) {
      if (p[1] == C('3') && p[2] == C('2')) {
        spec.size = Size::Long32;
        p += 3;
      } else if (p[1] == C('6') && p[2] == C('4')) {
        spec.size = Size::Wide64;
        p += 3;
      } else {
        spec.size = Size::Wide64;  // pointer-sized
        ++p;
      }
    }
    return *p != C('\0');  // a lone trailing "%" is refused
  }

  bool Convert(C conv, const Spec& spec, va_list& ap) {
    if (static_cast<unsigned long>(conv) > 0x7F) return false;  // L'\u0164' is no "%d"
    switch (static_cast<char>(conv)) {
      case 'd':
      case 'i':
        return Signed(spec, ap);
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        return Unsigned(static_cast<char>(conv), spec, ap);
      case 'c':
      case 'C':
        return Character(conv == C('c'), spec, ap);
      case 's':
      case 'S':
        return String(conv == C('s'), spec, ap);
      case 'p':
        return Pointer(spec, ap);
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        return Floating(static_cast<char>(conv), spec, ap);
      default:  // %n among them: it writes through an argument
        return false;
    }
  }

  void Pad(const Text& prefix, const Text& body, const Spec& spec, bool zeroFill) {
    size_t len = prefix.size() + body.size();
    size_t fill = spec.width > 0 && static_cast<size_t>(spec.width) > len ? static_cast<size_t>(spec.width) - len : 0;
    if (spec.left) {
      out_ += prefix;
      out_ += body;
      out_.append(fill, C(' '));
    } else if (zeroFill) {
      out_ += prefix;
      out_.append(fill, C('0'));
      out_ += body;
    } else {
      out_.append(fill, C(' '));
      out_ += prefix;
      out_ += body;
    }
  }

  static bool IntegerSize(Size size) { return size != Size::WideText; }

  bool Signed(const Spec& spec, va_list& ap) {
    if (!IntegerSize(spec.size)) return false;
    long long v;
    switch (spec.size) {
      case Size::Char8:
        v = static_cast<signed char>(va_arg(ap, int));
        break;
      case Size::Short16:
        v = static_cast<short>(va_arg(ap, int));
        break;
      case Size::Wide64:
        v = va_arg(ap, long long);
        break;
      default:
        v = va_arg(ap, int);
        break;
    }
    unsigned long long magnitude =
        v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    Text prefix;
    if (v < 0)
      prefix = Text(1, C('-'));
    else if (spec.plus)
      prefix = Text(1, C('+'));
    else if (spec.space)
      prefix = Text(1, C(' '));
    Integer(magnitude, 10, false, prefix, spec);
    return true;
  }

  bool Unsigned(char conv, const Spec& spec, va_list& ap) {
    if (!IntegerSize(spec.size)) return false;
    unsigned long long v;
    switch (spec.size) {
      case Size::Char8:
        v = static_cast<unsigned char>(va_arg(ap, unsigned));
        break;
      case Size::Short16:
        v = static_cast<unsigned short>(va_arg(ap, unsigned));
        break;
      case Size::Wide64:
        v = va_arg(ap, unsigned long long);
        break;
      default:
        v = va_arg(ap, unsigned);
        break;
    }
    Text prefix;
    if (spec.alt && v != 0 && conv == 'x') prefix = {C('0'), C('x')};
    if (spec.alt && v != 0 && conv == 'X') prefix = {C('0'), C('X')};
    unsigned base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
    Integer(v, base, conv == 'X', prefix, spec, spec.alt && conv == 'o');
    return true;
  }

  void Integer(unsigned long long v, unsigned base, bool upper, const Text& prefix, const Spec& spec,
               bool leadingZero = false) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    Text body;
    for (; v; v /= base) body.insert(body.begin(), C(digits[v % base]));
    if (spec.precision < 0 && body.empty()) body = Text(1, C('0'));
    if (spec.precision > 0 && body.size() < static_cast<size_t>(spec.precision))
      body.insert(0, static_cast<size_t>(spec.precision) - body.size(), C('0'));
    if (leadingZero && (body.empty() || body[0] != C('0'))) body.insert(body.begin(), C('0'));
    Pad(prefix, body, spec, spec.zero && !spec.left && spec.precision < 0);
  }

  // Which width a %s, %S, %c or %C argument has: h narrow, l and w wide, else lower case is the
  // format's own width and upper case the other.
  static std::optional<bool> WideArgument(bool lower, Size size) {
    switch (size) {
      case Size::Short16:
        return false;
      case Size::Long32:
      case Size::WideText:
        return true;
      case Size::None:
        return lower == (sizeof(C) == sizeof(wchar_t));
      default:
        return std::nullopt;
    }
  }

  bool Character(bool lower, const Spec& spec, va_list& ap) {
    auto wide = WideArgument(lower, spec.size);
    if (!wide) return false;
    int v = va_arg(ap, int);
    Text body;
    if (*wide) {
      wchar_t w = static_cast<wchar_t>(v);
      if (!Take(&w, 1, body)) return false;
    } else {
      char c = static_cast<char>(v);
      if (!Take(&c, 1, body)) return false;
    }
    Pad(Text(), body, spec, spec.zero && !spec.left);
    return true;
  }

  bool String(bool lower, const Spec& spec, va_list& ap) {
    auto wide = WideArgument(lower, spec.size);
    if (!wide) return false;
    const void* arg = va_arg(ap, const void*);
    Text body;
    bool ok = true;
    if (!arg) {
      const char* null = "(null)";
      ok = Take(null, Length(null), body, spec.precision);
    } else if (*wide) {
      // A wide character makes at least one output unit of either width.
      auto text = static_cast<const wchar_t*>(arg);
      ok = Take(text, LengthAtMost(text, spec.precision), body, spec.precision);
    } else {
      // Into wide output one character may take several bytes: that text is read to its zero.
      auto text = static_cast<const char*>(arg);
      ok =
          Take(text, std::is_same_v<C, char> ? LengthAtMost(text, spec.precision) : Length(text), body, spec.precision);
    }
    if (!ok) return false;
    Pad(Text(), body, spec, spec.zero && !spec.left);
    return true;
  }

  // Appends a text of either width to body, converted through the ANSI page when the width
  // differs, cut to limit output units when limit >= 0.
  template <class A>
  static bool Take(const A* text, size_t length, Text& body, long long limit = -1) {
    if constexpr (std::is_same_v<A, C>) {
      if (limit >= 0 && static_cast<size_t>(limit) < length) length = static_cast<size_t>(limit);
      body.append(text, length);
      return true;
    } else if constexpr (std::is_same_v<C, char>) {
      // Wide into narrow.
      if (length == 1 && text[0] == 0) {
        body += '\0';
        return true;
      }
      auto converted =
          limit >= 0 ? WideToAnsiAtMost(text, length, static_cast<size_t>(limit)) : WideToAnsi(text, length);
      if (!converted) return false;
      body += *converted;
      return true;
    } else {
      // Narrow into wide.
      if (length == 1 && text[0] == 0) {
        body += L'\0';
        return true;
      }
      auto converted = AnsiToWide(text, length);
      if (!converted) return false;
      if (limit >= 0 && static_cast<size_t>(limit) < converted->size()) converted->resize(static_cast<size_t>(limit));
      body += *converted;
      return true;
    }
  }

  // %p is %X with 16 digits, so "#" gives "0X" before a pointer that is not null.
  bool Pointer(const Spec& spec, va_list& ap) {
    if (spec.size != Size::None) return false;
    auto v = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
    Text body;
    for (int shift = 60; shift >= 0; shift -= 4) body += C("0123456789ABCDEF"[(v >> shift) & 15]);
    Spec plain;
    plain.width = spec.width;
    plain.left = spec.left;
    Pad(spec.alt && v != 0 ? Text{C('0'), C('X')} : Text(), body, plain, false);
    return true;
  }

  // The runtime's NaN texts: "nan(ind)" for the processor's default NaN (sign set, no payload),
  // which an invalid operation such as 0.0 / 0.0 gives, "nan(snan)" for a signalling one, else
  // "nan"; the sign as for a number, no precision, blanks for padding.
  void NotANumber(char conv, double v, const Spec& spec) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    constexpr uint64_t kQuiet = 1ull << 51;
    bool negative = bits >> 63;
    const char* text = !(bits & kQuiet) ? "nan(snan)" : negative && (bits & (kQuiet - 1)) == 0 ? "nan(ind)" : "nan";
    bool upper = conv >= 'A' && conv <= 'Z';
    Text body;
    for (const char* c = text; *c; ++c) body += C(upper ? std::toupper(static_cast<unsigned char>(*c)) : *c);
    Text sign;
    if (negative)
      sign = Text(1, C('-'));
    else if (spec.plus)
      sign = Text(1, C('+'));
    else if (spec.space)
      sign = Text(1, C(' '));
    Pad(sign, body, spec, false);
  }

  bool Floating(char conv, const Spec& spec, va_list& ap) {
    if (spec.size != Size::None && spec.size != Size::Long32) return false;
    double v = va_arg(ap, double);
    if (std::isnan(v)) {
      NotANumber(conv, v, spec);
      return true;
    }
    std::string f = "%";
    if (spec.left) f += '-';
    if (spec.plus) f += '+';
    if (spec.space) f += ' ';
    if (spec.alt) f += '#';
    if (spec.zero) f += '0';
    if (spec.width > 0) f += std::to_string(spec.width);
    if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
    f += conv;
    int n = std::snprintf(nullptr, 0, f.c_str(), v);
    if (n < 0) return false;
    std::string digits(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(digits.data(), digits.size(), f.c_str(), v);
    digits.resize(static_cast<size_t>(n));
    for (char c : digits) out_ += C(c);
    return true;
  }

  Text out_;
};

template <class C>
std::optional<std::basic_string<C>> Format(const C* format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  auto text = Formatter<C>().Run(format, copy);
  va_end(copy);
  if (text && text->size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  return text;
}

template <class C>
int Count(const C* format, va_list ap) {
  auto text = Format(format, ap);
  return text ? static_cast<int>(text->size()) : -1;
}

// The secure forms: the whole text and its terminator, or -1 with an empty buffer.
template <class C>
int PrintSecure(C* buffer, size_t size, const C* format, va_list ap) {
  if (!buffer || size == 0) return -1;
  auto text = Format(format, ap);
  if (!text || text->size() + 1 > size) {
    buffer[0] = C('\0');
    return -1;
  }
  std::memcpy(buffer, text->data(), text->size() * sizeof(C));
  buffer[text->size()] = C('\0');
  return static_cast<int>(text->size());
}

// The counted forms: a text that fills the buffer exactly stays unterminated; a longer one is
// cut, unterminated, and answers -1.
template <class C>
int PrintCounted(C* buffer, size_t count, const C* format, va_list ap) {
  auto text = Format(format, ap);
  if (!buffer && count == 0) return text ? static_cast<int>(text->size()) : -1;
  if (!buffer) return -1;
  if (!text) {
    if (count > 0) buffer[0] = C('\0');
    return -1;
  }
  size_t n = text->size() < count ? text->size() : count;
  std::memcpy(buffer, text->data(), n * sizeof(C));
  if (text->size() < count) buffer[text->size()] = C('\0');
  return text->size() <= count ? static_cast<int>(text->size()) : -1;
}

template <class C>
errno_t CopyCounted(C* dest, size_t destsz, const C* src, size_t count) {
  if (!dest || destsz == 0) return EINVAL;
  if (count == 0) {
    dest[0] = C('\0');
    return 0;
  }
  if (!src) {
    dest[0] = C('\0');
    return EINVAL;
  }
  size_t n = 0;
  while (n < count && src[n]) ++n;
  if (count == _TRUNCATE && n >= destsz) {
    std::memcpy(dest, src, (destsz - 1) * sizeof(C));
    dest[destsz - 1] = C('\0');
    return STRUNCATE;
  }
  if (n >= destsz) {
    dest[0] = C('\0');
    return ERANGE;
  }
  std::memcpy(dest, src, n * sizeof(C));
  dest[n] = C('\0');
  return 0;
}

template <class C>
errno_t CopyWhole(C* dest, size_t destsz, const C* src) {
  if (!dest || destsz == 0) return EINVAL;
  if (!src) {
    dest[0] = C('\0');
    return EINVAL;
  }
  size_t n = Length(src);
  if (n >= destsz) {
    dest[0] = C('\0');
    return ERANGE;
  }
  std::memcpy(dest, src, (n + 1) * sizeof(C));
  return 0;
}

}  // namespace

// The variadic forms: the va_list form over their own arguments.
#define QX_WITH_ARGS(call) \
  va_list ap;              \
  va_start(ap, format);    \
  int result = call;       \
  va_end(ap);              \
  return result

int _vscwprintf(const wchar_t* format, va_list argptr) { return Count(format, argptr); }
int _vscprintf(const char* format, va_list argptr) { return Count(format, argptr); }
int _scwprintf(const wchar_t* format, ...) { QX_WITH_ARGS(Count(format, ap)); }
int _scprintf(const char* format, ...) { QX_WITH_ARGS(Count(format, ap)); }

int vswprintf_s(wchar_t* buffer, size_t numberOfElements, const wchar_t* format, va_list argptr) {
  return PrintSecure(buffer, numberOfElements, format, argptr);
}
int vsprintf_s(char* buffer, size_t numberOfElements, const char* format, va_list argptr) {
  return PrintSecure(buffer, numberOfElements, format, argptr);
}
int swprintf_s(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, ...) {
  QX_WITH_ARGS(PrintSecure(buffer, sizeOfBuffer, format, ap));
}
int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, ...) {
  QX_WITH_ARGS(PrintSecure(buffer, sizeOfBuffer, format, ap));
}

int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list argptr) {
  return PrintCounted(buffer, count, format, argptr);
}
int _vsnprintf(char* buffer, size_t count, const char* format, va_list argptr) {
  return PrintCounted(buffer, count, format, argptr);
}
int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
  QX_WITH_ARGS(PrintCounted(buffer, count, format, ap));
}
int _snprintf(char* buffer, size_t count, const char* format, ...) {
  QX_WITH_ARGS(PrintCounted(buffer, count, format, ap));
}

errno_t wcsncpy_s(wchar_t* dest, size_t destsz, const wchar_t* src, size_t count) {
  return CopyCounted(dest, destsz, src, count);
}

errno_t strncpy_s(char* dest, size_t destsz, const char* src, size_t count) {
  return CopyCounted(dest, destsz, src, count);
}

errno_t wcscpy_s(wchar_t* dest, size_t destsz, const wchar_t* src) { return CopyWhole(dest, destsz, src); }

errno_t strcpy_s(char* dest, size_t destsz, const char* src) { return CopyWhole(dest, destsz, src); }
