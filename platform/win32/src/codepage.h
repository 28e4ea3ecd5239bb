// Code-page conversion shared by the converters and the narrow case functions.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace qx::codepage {

// The page behind CP_ACP, CP_THREAD_ACP and CP_OEMCP; other values as given.
UINT Resolve(UINT page);

// Bytes of a resolved page to text: undecodable bytes become U+FFFD. False when the page is
// neither 65001 nor one that iconv knows as "CP<page>".
bool ToWide(UINT page, std::string_view bytes, std::wstring& out);
// Text to bytes of a resolved page: characters the page lacks become defaultChar, and *usedDefault
// turns true. False for an unknown page.
bool ToBytes(UINT page, std::wstring_view text, char defaultChar, bool* usedDefault, std::string& out);

}  // namespace qx::codepage
