#include "UrlCode.h"

#include <cstring>

#include "StringConvert.h"

namespace {

bool IsHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool InSet(const char* set, unsigned char c) { return c != 0 && std::strchr(set, c) != nullptr; }

// "%" at i followed by two hex digits, all inside the text.
bool StartsEscape(const std::string& text, size_t i) {
  return text[i] == '%' && i + 2 < text.size() && IsHex(static_cast<unsigned char>(text[i + 1])) &&
         IsHex(static_cast<unsigned char>(text[i + 2]));
}

}  // namespace

std::string UrlEncode(const std::string& text, bool keepDelimiters) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ') {
      out += "%20";
    } else if (c == '+') {
      out += "%2B";
    } else if (keepDelimiters && StartsEscape(text, i)) {
      out.append(text, i, 3);
      i += 2;
    } else if (IsAlnum(c) || InSet("._-*", c) || (keepDelimiters && InSet("/:?&=", c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string UrlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (StartsEscape(text, i)) {
      unsigned char value = static_cast<unsigned char>(HexValue(static_cast<unsigned char>(text[i + 1])) * 16 +
                                                       HexValue(static_cast<unsigned char>(text[i + 2])));
      if (IsAlnum(value) || InSet("!$&'()*,-./:;=?@_", value)) {
        out.append(text, i, 3);  // stays encoded, digits in their case
      } else if (value == '+') {
        out += ' ';
      } else {
        out += static_cast<char>(value);
      }
      i += 2;
    } else if (c == '+') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string UrlEncodeUtf8(const std::string& text, bool keepDelimiters) {
  std::string decoded = UrlDecode(text);
  if (!IsUtf8Text(decoded)) decoded = Acsi2Utf8Str(decoded);
  return UrlEncode(decoded, keepDelimiters);
}

std::string UrlDecodeUtf8(const std::string& text) {
  std::string decoded = UrlDecode(text);
  if (IsUtf8Text(decoded)) return decoded;
  return Acsi2Utf8Str(decoded);
}

std::string MapToUrlParams(const std::map<std::string, std::string>& params, bool encode) {
  std::string out;
  for (const auto& [key, value] : params) {
    if (!out.empty()) out += '&';
    out += encode ? UrlEncode(key, false) : key;
    out += '=';
    out += encode ? UrlEncode(value, false) : value;
  }
  return out;
}

std::string MakeUrlWithParams(const std::string& base, const std::map<std::string, std::string>& params, bool encode) {
  return base + "?" + MapToUrlParams(params, encode);
}
