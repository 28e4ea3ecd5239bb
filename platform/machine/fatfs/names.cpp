// Names on a FAT volume: Windows' checks, case folding, long-name checksums and the 8.3 names
// Windows makes for long ones.
#include "names.h"

#include <algorithm>

namespace qx::fatfs {

uint32_t CheckName(std::wstring_view name) {
  if (name.empty() || name == L"." || name == L"..") return code::kInvalidName;
  for (wchar_t c : name)
    if (c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) return code::kInvalidName;
  if (name.back() == L'.' || name.back() == L' ') return code::kInvalidName;
  if (ToUtf16(name).size() > kMaxName) return code::kFilenameTooLong;
  return 0;
}

wchar_t Upcase(wchar_t c) {
  if (c >= L'a' && c <= L'z') return c - 32;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~1;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : c - 1;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;
  return c;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upcase(a[i]) != Upcase(b[i])) return false;
  return true;
}

std::u16string ToUtf16(std::wstring_view text) {
  std::u16string out;
  for (wchar_t w : text) {
    auto c = static_cast<char32_t>(w);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
      continue;
    }
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
  return out;
}

std::wstring FromUtf16(std::u16string_view text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

uint8_t Checksum(const uint8_t* shortName) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortName[i]);
  return sum;
}

std::string ShownShort(const uint8_t* raw, uint8_t caseBits) {
  auto part = [&](int from, int n, bool lower) {
    std::string s(reinterpret_cast<const char*>(raw) + from, n);
    s.erase(s.find_last_not_of(' ') + 1);
    if (lower) std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return s;
  };
  std::string base = part(0, 8, caseBits & kLowerBase), ext = part(8, 3, caseBits & kLowerExt);
  if (!base.empty() && static_cast<uint8_t>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
  return ext.empty() ? base : base + "." + ext;
}

namespace {

// Characters an 8.3 name may hold besides letters and digits.
bool ShortChar(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         std::wstring_view(L"$%'-_@~`!(){}^#&").find(c) != std::wstring_view::npos;
}

// One part of the basis name, upper-cased; *lossy when anything was dropped or replaced.
std::string Basis(std::wstring_view part, size_t max, bool* lossy) {
  std::string out;
  for (wchar_t c : part) {
    if (c == L' ' || c == L'.') {
      *lossy = true;
      continue;
    }
    wchar_t u = Upcase(c);
    char b = ShortChar(u) ? static_cast<char>(u) : '_';
    if (b == '_' && u != L'_') *lossy = true;
    if (out.size() == max) {
      *lossy = true;
      break;
    }
    out.push_back(b);
  }
  return out;
}

// 0: all lower, 1: all upper (or no letters), 2: mixed.
int CaseOf(std::wstring_view part) {
  bool lower = false, upper = false;
  for (wchar_t c : part) {
    lower |= c >= L'a' && c <= L'z';
    upper |= c >= L'A' && c <= L'Z';
  }
  return lower && upper ? 2 : lower ? 0 : 1;
}

void Fill(uint8_t* raw, const std::string& base, const std::string& ext) {
  std::fill(raw, raw + 11, ' ');
  std::copy(base.begin(), base.end(), raw);
  std::copy(ext.begin(), ext.end(), raw + 8);
  if (raw[0] == 0xE5) raw[0] = 0x05;
}

// Four hex digits of Windows' hash of a long name (its UTF-16 units), lowest nibble first.
std::string AliasHash(std::wstring_view name) {
  uint16_t sum = 0;
  for (char16_t c : ToUtf16(name)) sum = static_cast<uint16_t>(sum * 0x25 + c);
  // The arithmetic of 32-bit registers: the product wraps, its magnitude is taken, and the
  // quotient rounds toward zero.
  auto scrambled = static_cast<int32_t>(static_cast<uint32_t>(sum) * 314159269u);
  int64_t magnitude =
      static_cast<int32_t>(scrambled < 0 ? 0u - static_cast<uint32_t>(scrambled) : static_cast<uint32_t>(scrambled));
  int64_t quotient = magnitude * 1152921497 / (int64_t{1} << 60);
  auto hash = static_cast<uint16_t>(magnitude - quotient * 1000000007);
  std::string out;
  for (int i = 0; i < 4; ++i, hash >>= 4) out.push_back("0123456789ABCDEF"[hash & 15]);
  return out;
}

}  // namespace

ShortPlan PlanShort(std::wstring_view name, const std::function<bool(const uint8_t*)>& taken) {
  ShortPlan plan;
  std::wstring_view trimmed = name.substr(std::min(name.find_first_not_of(L'.'), name.size()));
  size_t dot = trimmed.rfind(L'.');
  std::wstring_view basePart = trimmed.substr(0, dot), extPart;
  if (dot != std::wstring_view::npos) extPart = trimmed.substr(dot + 1);
  bool lossy = trimmed.size() != name.size();
  std::string base = Basis(basePart, 8, &lossy), ext = Basis(extPart, 3, &lossy);
  if (!lossy && !base.empty()) {
    Fill(plan.raw, base, ext);
    int b = CaseOf(basePart), e = CaseOf(extPart);
    plan.needsLong = b == 2 || e == 2;
    if (!plan.needsLong) plan.caseBits = static_cast<uint8_t>((b == 0 ? kLowerBase : 0) | (e == 0 ? kLowerExt : 0));
    if (!taken(plan.raw)) return plan;
  }
  plan.needsLong = true;
  plan.caseBits = 0;
  // Windows tries the basis with ~1 to ~4, then its first two characters and a hash of the long
  // name from ~1 on; a basis of two characters or fewer takes the hash at once.
  bool hashed = base.size() <= 2;
  if (hashed) base += AliasHash(name);
  for (uint32_t n = 1, tries = 0; tries < 1000000; ++n, ++tries) {
    if (n == 5 && !hashed) base = base.substr(0, 2) + AliasHash(name), hashed = true, n = 1;
    std::string tail = "~" + std::to_string(n);
    if (tail.size() > 8) break;
    Fill(plan.raw, base.substr(0, std::min(base.size(), 8 - tail.size())) + tail, ext);
    if (!taken(plan.raw)) return plan;
  }
  plan.ok = false;
  return plan;
}

}  // namespace qx::fatfs
