#include "TextUtility.h"

#include <windows.h>
#include <wincrypt.h>

#include <cwctype>
#include <vector>

#include "MD5.h"
#include "StringHelper.h"

namespace Utility {
namespace {

constexpr size_t kErrorLength = 259;  // error texts fit 260 characters with their NUL

void SetError(std::wstring* error, const std::wstring& text) {
  if (error) *error = text.substr(0, kErrorLength);
}

// First the size, then the conversion into a buffer of exactly that size; the names and texts of
// both error cases are the callers'.
template <class Convert>
bool ConvertWhole(const wchar_t* name, std::wstring* error, int* size, Convert convert) {
  *size = convert(true);
  if (*size == 0) {
    SetError(error, StrFormatW(L"Err:%s,无法获取转换大小,%d", name, static_cast<int>(GetLastError())));
    return false;
  }
  int converted = convert(false);
  if (converted != *size) {
    SetError(error,
             StrFormatW(L"Err:%s,转换长度不一致,%d!=%d,%d", name, converted, *size, static_cast<int>(GetLastError())));
    return false;
  }
  return true;
}

}  // namespace

std::wstring Trim(const std::wstring& text) {
  if (text.empty()) return text;
  std::wstring out = text;
  for (const wchar_t* c : {L" ", L"\t", L"\r", L"\n"}) out = TrimChars(out, c);
  return out;
}

std::wstring TrimChars(const std::wstring& text, const std::wstring& chars) {
  if (text.empty() || chars.empty()) return text;
  size_t first = text.find_first_not_of(chars);
  if (first == std::wstring::npos) return L"";
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

std::string TrimCharsA(const std::string& text, const std::string& chars) {
  return WideByte2AcsiValue(TrimChars(Acsi2WideByteValue(text), Acsi2WideByteValue(chars)));
}

std::string TrimA(const std::string& text) { return WideByte2AcsiValue(Trim(Acsi2WideByteValue(text))); }

std::string ToLowerA(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::wstring ToLowerW(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

bool Acsi2WideByte(const std::string& text, std::wstring& out, std::wstring* error) {
  std::vector<wchar_t> buffer;
  int size = 0;
  bool ok = ConvertWhole(L"Utility::Acsi2WideByte", error, &size, [&](bool measure) {
    if (measure) return MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    buffer.assign(static_cast<size_t>(size), L'\0');
    return MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buffer.data(), size);
  });
  if (ok) out.assign(buffer.data(), static_cast<size_t>(size - 1));
  return ok;
}

bool WideByte2Acsi(const std::wstring& text, std::string& out, std::wstring* error) {
  std::vector<char> buffer;
  int size = 0;
  bool ok = ConvertWhole(L"Utility::WideByte2Acsi", error, &size, [&](bool measure) {
    if (measure) return WideCharToMultiByte(CP_OEMCP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    buffer.assign(static_cast<size_t>(size), '\0');
    return WideCharToMultiByte(CP_OEMCP, 0, text.c_str(), -1, buffer.data(), size, nullptr, nullptr);
  });
  if (ok) out.assign(buffer.data(), static_cast<size_t>(size - 1));
  return ok;
}

void ReplaceAll(std::string& text, const std::string& find, const std::string& replacement) {
  if (find.empty()) return;
  for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + replacement.size()))
    text.replace(at, find.size(), replacement);
}

std::wstring Acsi2WideByteValue(const std::string& text) {
  std::wstring out;
  return Acsi2WideByte(text, out) ? out : std::wstring();
}

std::string WideByte2AcsiValue(const std::wstring& text) {
  std::string out;
  return WideByte2Acsi(text, out) ? out : std::string();
}

std::wstring NewGuidBraced() {
  GUID guid{};
  CoCreateGuid(&guid);  // a failure leaves the zero GUID, still in the braced form
  LPOLESTR text = nullptr;
  if (FAILED(StringFromCLSID(guid, &text))) return L"";
  std::wstring braced(text);
  CoTaskMemFree(text);
  return braced;
}

std::wstring NewGuidString(const wchar_t* format) {
  GUID guid{};
  if (CoCreateGuid(&guid) != S_OK || !format) return L"";
  unsigned int pair = (static_cast<unsigned int>(guid.Data4[0]) << 8) | guid.Data4[1];
  unsigned long long node = 0;
  for (int i = 5; i >= 0; --i) node = (node << 8) | guid.Data4[2 + i];
  return StrFormatW(format, static_cast<unsigned int>(guid.Data1), static_cast<unsigned int>(guid.Data2),
                    static_cast<unsigned int>(guid.Data3), pair, node);
}

bool IsBracedGuid(const std::wstring& text) { return text.size() == 38 && text.front() == L'{' && text.back() == L'}'; }

std::string GetStrMD5(const std::string& text) {
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()));
  unsigned char digest[16];
  MD5Final(digest, &context);
  char hex[33] = {};
  MD5DigestToHex(digest, hex, sizeof hex, 0);
  return hex;
}

}  // namespace Utility

namespace Base64 {
namespace {

constexpr DWORD kOneLine = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;

template <class Char, class Encode>
std::basic_string<Char> EncodeWith(const std::string& bytes, Encode encode) {
  const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
  DWORD size = 0;
  if (!encode(data, static_cast<DWORD>(bytes.size()), kOneLine, nullptr, &size)) return {};
  std::vector<Char> text(size, 0);
  if (!encode(data, static_cast<DWORD>(bytes.size()), kOneLine, text.data(), &size)) return {};
  return std::basic_string<Char>(text.data(), size);
}

template <class Char, class Decode>
std::string DecodeWith(const Char* text, Decode decode) {
  DWORD size = 0;
  if (!decode(text, 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)) return {};
  std::vector<BYTE> bytes(size, 0);
  if (!decode(text, 0, CRYPT_STRING_BASE64, bytes.data(), &size, nullptr, nullptr)) return {};
  return std::string(reinterpret_cast<const char*>(bytes.data()), size);
}

// UTF-16LE, as Windows holds wide text.
std::string Utf16Bytes(const std::wstring& text) {
  std::string out;
  auto put = [&out](unsigned unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (wchar_t c : text) {
    auto code = static_cast<unsigned>(c);
    if (code < 0x10000) {
      put(code);
      continue;
    }
    put(0xD800 + ((code - 0x10000) >> 10));
    put(0xDC00 + ((code - 0x10000) & 0x3FF));
  }
  return out;
}

std::wstring FromUtf16Bytes(const std::string& bytes) {
  std::wstring out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    unsigned unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (unit >= 0xDC00 && unit < 0xE000 && !out.empty() && out.back() >= 0xD800 && out.back() < 0xDC00) {
      out.back() =
          static_cast<wchar_t>(0x10000 + ((static_cast<unsigned>(out.back()) - 0xD800) << 10) + (unit - 0xDC00));
      continue;
    }
    out += static_cast<wchar_t>(unit);
  }
  return out;
}

}  // namespace

std::string EncodeA(const std::string& bytes) { return EncodeWith<char>(bytes, CryptBinaryToStringA); }

std::string DecodeA(const std::string& text) { return DecodeWith(text.c_str(), CryptStringToBinaryA); }

std::wstring EncodeW(const std::wstring& text) { return EncodeWith<wchar_t>(Utf16Bytes(text), CryptBinaryToStringW); }

std::wstring DecodeW(const std::wstring& text) {
  return FromUtf16Bytes(DecodeWith(text.c_str(), CryptStringToBinaryW));
}

}  // namespace Base64

std::string WideToAnsiString(std::wstring_view text) {
  if (text.empty()) return std::string();
  // A view need not be terminated: convert a terminated copy of what lies before its first NUL.
  std::wstring terminated(text.substr(0, text.find(L'\0')));
  int size = WideCharToMultiByte(CP_ACP, 0, terminated.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, terminated.c_str(), -1, out.data(), size, nullptr, nullptr) != size)
    return std::string();
  out.resize(static_cast<size_t>(size - 1));
  return out;
}

std::string WideToAnsi(std::wstring_view text) { return WideToAnsiString(text); }
