// UTF-16LE bytes, as Windows keeps text in the registry and in Unicode files.
#pragma once
#include <string>
#include <string_view>

namespace qx::utf16 {

// Code points above U+FFFF become surrogate pairs; values past U+10FFFF become U+FFFD.
std::string Encode(std::wstring_view text);
// Pairs become one code point; unpaired surrogates pass as they are; an odd last byte is dropped.
std::wstring Decode(std::string_view bytes);

}  // namespace qx::utf16
