#include "StringConvert.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

namespace {

int Convert(UINT page, const wchar_t* src, int length, char* dst, int size) {
  return WideCharToMultiByte(page, 0, src, length, dst, size, nullptr, nullptr);
}
int Convert(UINT page, const char* src, int length, wchar_t* dst, int size) {
  return MultiByteToWideChar(page, 0, src, length, dst, size);
}

// The error texts are formatted into 260 characters, as everywhere in the library.
std::wstring SizeErrorText(const wchar_t* name, DWORD error) {
  wchar_t text[260];
  swprintf_s(text, L"Err:%s,无法获取转换大小,%d", name, error);
  return text;
}
std::wstring LengthErrorText(const wchar_t* name, int written, int expected, DWORD error) {
  wchar_t text[260];
  swprintf_s(text, L"Err:%s,转换长度不一致,%d!=%d,%d", name, written, expected, error);
  return text;
}

// The source up to its first NUL, through a size query and the conversion proper.
template <class Src, class Dst>
bool ConvertReporting(const wchar_t* name, UINT page, const Src& src, Dst& dst, std::wstring* err) {
  int n = Convert(page, src.c_str(), -1, nullptr, 0);
  if (n == 0) {
    if (err) *err = SizeErrorText(name, GetLastError());
    return false;
  }
  std::vector<typename Dst::value_type> buffer(static_cast<size_t>(n));
  int m = Convert(page, src.c_str(), -1, buffer.data(), n);
  if (m != n) {
    if (err) *err = LengthErrorText(name, m, n, GetLastError());
    return false;
  }
  dst.assign(buffer.begin(), std::find(buffer.begin(), buffer.end(), 0));
  return true;
}

// The whole source, embedded NULs included, no terminator added. A failing call is a failure:
// never a destination of zeros.
template <class Src, class Dst>
bool ConvertWhole(UINT page, Src src, Dst& dst) {
  if (src.empty()) {
    dst.clear();
    return true;
  }
  if (src.size() > static_cast<size_t>(INT_MAX)) return false;
  int length = static_cast<int>(src.size());
  int n = Convert(page, src.data(), length, nullptr, 0);
  if (n <= 0) return false;
  Dst out(static_cast<size_t>(n), 0);
  if (Convert(page, src.data(), length, out.data(), n) != n) return false;
  dst = std::move(out);
  return true;
}

// UTF-16LE code units to wide text; surrogate pairs join, a lone surrogate stays as it is.
std::wstring FromUtf16Le(const std::string& bytes) {
  auto unit = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  std::wstring out;
  size_t units = bytes.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    }
    out.push_back(static_cast<wchar_t>(u));
  }
  return out;
}

// A reporting converter's result without its error text: empty on failure.
template <class Src, class Dst>
Dst ByValue(bool (*convert)(const Src&, Dst&, std::wstring*), const Src& src) {
  Dst dst;
  convert(src, dst, nullptr);
  return dst;
}

bool IsIn(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

}  // namespace

bool Unicode2Utf8(const std::wstring& src, std::string& dst, std::wstring* err) {
  return ConvertReporting(L"Unicode2Utf8", CP_UTF8, src, dst, err);
}

bool Acsi2WideByte(const std::string& src, std::wstring& dst, std::wstring* err) {
  return ConvertReporting(L"Acsi2WideByte", CP_ACP, src, dst, err);
}

bool WideByte2Acsi(const std::wstring& src, std::string& dst, std::wstring* err) {
  return ConvertReporting(L"WideByte2Acsi", CP_OEMCP, src, dst, err);
}

bool Utf82Unicode(const std::string& src, std::wstring& dst, std::wstring* err) {
  return ConvertReporting(L"Utf82Unicode", CP_UTF8, src, dst, err);
}

bool Acsi2Utf8(const std::string& src, std::string& dst, std::wstring* err) {
  std::wstring wide;
  return Acsi2WideByte(src, wide, err) && Unicode2Utf8(wide, dst, err);
}

bool Utf82Acsi(const std::string& src, std::string& dst, std::wstring* err) {
  std::wstring wide;
  return Utf82Unicode(src, wide, err) && WideByte2Acsi(wide, dst, err);
}

std::wstring Acsi2WideByteStr(const std::string& src) { return ByValue(Acsi2WideByte, src); }
std::string WideByte2AcsiStr(const std::wstring& src) { return ByValue(WideByte2Acsi, src); }
std::string Unicode2Utf8Str(const std::wstring& src) { return ByValue(Unicode2Utf8, src); }
std::wstring TextOrEmpty(const wchar_t* text) { return text ? text : L""; }
std::string Utf8OrEmpty(const wchar_t* text) { return text ? Unicode2Utf8Str(text) : ""; }
std::wstring Utf82UnicodeStr(const std::string& src) { return ByValue(Utf82Unicode, src); }
std::string Acsi2Utf8Str(const std::string& src) { return ByValue(Acsi2Utf8, src); }
std::string Utf82AcsiStr(const std::string& src) { return ByValue(Utf82Acsi, src); }

std::wstring StrA2W(const std::string& src) { return Acsi2WideByteStr(src); }
std::wstring StrA2WCopy(const std::string& src) { return Acsi2WideByteStr(src); }
std::string StrW2A(const std::wstring& src) { return WideByte2AcsiStr(src); }
std::string StrW2Utf8(const std::wstring& src) { return Unicode2Utf8Str(src); }
std::wstring StrUtf82W(const std::string& src) { return Utf82UnicodeStr(src); }
std::wstring StrCopyW(const std::wstring& src) { return src; }
std::wstring StrCopyW2(const std::wstring& src) { return src; }

std::wstring Utf8ToUnicode(const std::string& src) {
  std::wstring dst;
  // With its terminator, so the text ends at its first NUL.
  ConvertWhole(CP_UTF8, std::string_view(src.c_str(), std::strlen(src.c_str()) + 1), dst);
  return dst.substr(0, dst.find(L'\0'));
}

std::wstring Utf8ToUnicodeStr(const std::string& src) { return Utf8ToUnicode(src); }

std::string UnicodeToUtf8(const std::wstring& src) {
  std::string dst;
  ConvertWhole(CP_UTF8, std::wstring_view(src), dst);
  return dst;
}

std::wstring Utf8ToUnicodeNoBom(const std::string& src) {
  std::string_view bytes(src);
  if (bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::wstring dst;
  ConvertWhole(CP_UTF8, bytes, dst);
  return dst;
}

std::wstring GetExceptionText(const std::exception& e) { return Acsi2WideByteStr(e.what()); }

std::wstring GetExceptionTextUtf8(const std::exception& e) { return StrUtf82W(e.what()); }

std::u16string WideToUtf16Units(const std::wstring& src) {
  std::u16string out;
  for (wchar_t c : src) {
    auto cp = static_cast<uint32_t>(c);
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
      continue;
    }
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
  return out;
}

std::wstring Utf16UnitsToWide(const std::u16string& src) {
  std::wstring out;
  for (size_t i = 0; i < src.size(); ++i) {
    uint32_t c = src[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < src.size() && src[i + 1] >= 0xDC00 && src[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (src[++i] - 0xDC00);
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

const std::map<TextEncoding, UINT> kEncodingCodePages = {
    {TextEncoding::Utf8, CP_UTF8},
    {TextEncoding::Ansi, CP_ACP},
};

bool Utf16BytesToCodePage(const std::string& src, TextEncoding encoding, std::string& dst) {
  auto it = kEncodingCodePages.find(encoding);
  if (it == kEncodingCodePages.end() || src.size() < 2) return false;
  return ConvertWhole(it->second, std::wstring_view(FromUtf16Le(src)), dst);
}

bool WideToCodePage(const std::wstring& src, TextEncoding encoding, std::string& dst) {
  auto it = kEncodingCodePages.find(encoding);
  return it != kEncodingCodePages.end() && ConvertWhole(it->second, std::wstring_view(src), dst);
}

bool CodePageToWide(const std::string& src, TextEncoding encoding, std::wstring& dst) {
  auto it = kEncodingCodePages.find(encoding);
  return it != kEncodingCodePages.end() && ConvertWhole(it->second, std::string_view(src), dst);
}

bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t more;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c < 0x80) {
      more = 0;
    } else if (IsIn(c, 0xC2, 0xDF)) {
      more = 1;
    } else if (IsIn(c, 0xE0, 0xEF)) {
      more = 2;
      if (c == 0xE0) lo = 0xA0;
    } else if (IsIn(c, 0xF0, 0xF4)) {
      more = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i - 1 < more) return false;
    for (size_t k = 1; k <= more; ++k) {
      if (!IsIn(static_cast<unsigned char>(text[i + k]), lo, hi)) return false;
      lo = 0x80;
      hi = 0xBF;
    }
    i += more + 1;
  }
  return true;
}

bool IsUtf8Text(const std::string& text) {
  int expected = 0;
  bool high = false;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) high = true;
    if (expected > 0) {
      if (!IsIn(c, 0x80, 0xBF)) return false;
      --expected;
    } else if (c < 0x80) {
      continue;
    } else if (c <= 0xBF) {
      return false;
    } else if (c <= 0xDF) {
      expected = 1;
    } else if (c <= 0xEF) {
      expected = 2;
    } else if (c <= 0xF7) {
      expected = 3;
    } else if (c == 0xFC || c == 0xFD) {
      expected = 5;
    } else {
      expected = 4;
    }
  }
  return expected == 0 && high;
}

TextEncoding DetectBom(const std::string& text) {
  for (const auto& [encoding, bom] : kEncodingBoms)
    if (text.size() >= bom.size() && text.compare(0, bom.size(), bom) == 0) return encoding;
  return TextEncoding::Ansi;
}

TextEncoding DetectTextEncoding(const std::string& text) {
  TextEncoding bom = DetectBom(text);
  if (bom == TextEncoding::Ansi && IsValidUtf8(text)) return TextEncoding::Utf8;
  return bom;
}
