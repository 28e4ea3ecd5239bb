#include "qx/utf8.h"

namespace qx::utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at bytes[i]; advances i past the maximal subpart it consumed.
char32_t DecodeOne(std::string_view bytes, size_t& i, bool& bad) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++i;
    bad = true;
    return kReplacement;
  }
  ++i;
  for (int k = 0; k < need; ++k) {
    unsigned char t = i < bytes.size() ? b(i) : 0;
    if (t < lo || t > hi) {
      bad = true;
      return kReplacement;
    }
    cp = (cp << 6) | (t & 0x3F);
    ++i;
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

void EncodeOne(char32_t cp, std::string& out) {
  if (!IsScalar(cp)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool IsScalar(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

std::wstring Decode(std::string_view bytes, bool* invalid) {
  std::wstring out;
  out.reserve(bytes.size());
  size_t i = 0;
  bool bad = false;
  while (i < bytes.size()) out.push_back(static_cast<wchar_t>(DecodeOne(bytes, i, bad)));
  if (invalid) *invalid = bad;
  return out;
}

size_t DecodedLength(std::string_view bytes) {
  size_t n = 0, i = 0;
  bool bad = false;
  while (i < bytes.size()) {
    DecodeOne(bytes, i, bad);
    ++n;
  }
  return n;
}

std::string Encode(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) EncodeOne(static_cast<char32_t>(c), out);
  return out;
}

}  // namespace qx::utf8
