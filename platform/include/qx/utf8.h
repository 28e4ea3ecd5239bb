// The layer's UTF-8 codec (code page 65001): strict decoding with one U+FFFD per maximal
// ill-formed subpart; surrogates and values past U+10FFFF encode as U+FFFD.
#pragma once
#include <string>
#include <string_view>

namespace qx::utf8 {

// *invalid (when given) tells whether any replacement stands for ill-formed bytes.
std::wstring Decode(std::string_view bytes, bool* invalid = nullptr);
std::string Encode(std::wstring_view text);
// Number of code points Decode would give, without building the text.
size_t DecodedLength(std::string_view bytes);
// A Unicode scalar value: not a surrogate, not past U+10FFFF.
bool IsScalar(char32_t cp);

}  // namespace qx::utf8
