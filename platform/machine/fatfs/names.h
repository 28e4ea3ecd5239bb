// The driver's name rules, shared by its sources.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "qx/fatfs.h"

namespace qx::fatfs {

constexpr size_t kMaxName = 255;                        // UTF-16 units of a long name
constexpr uint8_t kLowerBase = 0x08, kLowerExt = 0x10;  // case bits of an 8.3-only name

// Windows' simple case folding for the ranges names use.
wchar_t Upcase(wchar_t c);
bool SameName(std::wstring_view a, std::wstring_view b);
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);
// The long-name checksum of the 11 bytes of a short name.
uint8_t Checksum(const uint8_t* shortName);
// "NAME.EXT" of the 11 on-disk bytes, lower-cased as the case bits say.
std::string ShownShort(const uint8_t* raw, uint8_t caseBits);

struct ShortPlan {
  uint8_t raw[11] = {};
  uint8_t caseBits = 0;
  bool needsLong = false;  // the name needs long-name entries beside the short one
  bool ok = true;          // false: every numbered tail is taken
};
// The short name Windows gives `name`: the name itself when it fits 8.3 (with case bits when
// its parts are each all lower or all upper), else the first free alias: the basis with "~1" to
// "~4", then its first two characters and four hex digits of a hash of the long name with "~1" on
// (a basis of two characters or fewer takes the hash at once).
ShortPlan PlanShort(std::wstring_view name, const std::function<bool(const uint8_t*)>& taken);

}  // namespace qx::fatfs
