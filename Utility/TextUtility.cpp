#include "TextUtility.h"

namespace Utility {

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

}  // namespace Utility
