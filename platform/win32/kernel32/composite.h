// Precomposed characters and their canonical base-and-mark pairs, for the converters' composite
// flags (MB_COMPOSITE, WC_COMPOSITECHECK).
#pragma once
#include <string>
#include <string_view>

namespace qx::codepage {

// Every precomposed character the table knows as its base and marks, recursively.
std::wstring Decompose(std::wstring_view text);
// The precomposed character of base and mark, or 0 when the table has none.
char32_t Compose(char32_t base, char32_t mark);
// A combining mark: the combining diacritics block and the marks of the table.
bool IsNonspacing(char32_t c);

}  // namespace qx::codepage
