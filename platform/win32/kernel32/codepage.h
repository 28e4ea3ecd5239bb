// Code-page conversion shared by the converters and the narrow case functions.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace qx::codepage {

// The page behind CP_ACP, CP_THREAD_ACP and CP_OEMCP; other values as given.
UINT Resolve(UINT page);

// Bytes of a resolved page to text: undecodable bytes become U+FFFD and *invalid (when given)
// turns true; the single bytes Windows maps that iconv lacks (1252's and 932's) are decoded.
// False when the page is neither 65001 nor one that iconv knows as "CP<page>".
bool ToWide(UINT page, std::string_view bytes, std::wstring& out, bool* invalid = nullptr);

struct BytesRules {
  std::string_view defaultChar = "?";  // one character of the page: one byte, or a lead and a trail byte
  DWORD flags = 0;                     // WC_COMPOSITECHECK with its companions, WC_NO_BEST_FIT_CHARS
};
// Text to bytes of a resolved page: characters the page lacks become the default character, and
// *usedDefault turns true; *ends (when given) gets the output size after each character. UTF-8
// takes no rules. False for an unknown page.
bool ToBytes(UINT page, std::wstring_view text, const BytesRules& rules, bool* usedDefault, std::string& out,
             std::vector<size_t>* ends = nullptr);

}  // namespace qx::codepage
