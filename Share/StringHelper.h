// General text operations: printf-style formatting into standard strings, trimming, splitting,
// replacing, case, comparison, path pieces and random texts. No state is shared between calls.
// The narrow forms that go through wide text read ANSI and write OEM text.
#pragma once
#include <windows.h>

#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The C-varargs halves of StrFormatW and StrFormatA: count, then print into count + 1.
std::wstring StrFormatWArgs(const wchar_t* format, ...);
std::string StrFormatAArgs(const char* format, ...);
// The same over a va_list the caller started (and ends).
std::wstring StrFormatWV(const wchar_t* format, va_list args);
std::string StrFormatAV(const char* format, va_list args);

// Only what a C variadic call can carry: numbers, characters, pointers and enumerations.
template <typename... Args>
constexpr bool kStrFormatArgsPlain = ((std::is_arithmetic_v<Args> || std::is_pointer_v<Args> || std::is_enum_v<Args> ||
                                       std::is_null_pointer_v<Args>)&&...);

// printf-style formatting with the Microsoft runtime's rules; the empty text when the format
// is refused. A "%c" of 0 ends the text there.
template <typename... Args>
std::wstring StrFormatW(const wchar_t* format, Args... args) {
  static_assert(kStrFormatArgsPlain<Args...>, "pass texts as pointers (c_str())");
  return StrFormatWArgs(format, args...);
}

template <typename... Args>
std::string StrFormatA(const char* format, Args... args) {
  static_assert(kStrFormatArgsPlain<Args...>, "pass texts as pointers (c_str())");
  return StrFormatAArgs(format, args...);
}

// MessageBoxW of StrFormatW(format, value), system-modal.
void MessageBoxFmt(HWND owner, const wchar_t* format, const wchar_t* caption, UINT type, unsigned value);

std::wstring TrimString(const std::wstring& text);
std::string TrimStringA(const std::string& text);
std::wstring TrimChars(const std::wstring& text, const std::wstring& chars);
std::string TrimCharsA(const std::string& text, const std::string& chars);
// Splits at any character of delimiter; empty inner pieces are kept, a trailing delimiter adds
// no piece; pieces are appended to out.
void SplitString(const std::wstring& text, const std::wstring& delimiter, std::vector<std::wstring>& out, bool trim);
// Replaces until no occurrence is left; a replacement that holds the searched text is replaced
// in one forward pass instead, so the call always ends.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to);
void ReplaceAllForward(std::wstring& text, const std::wstring& from, const std::wstring& to);
std::wstring ReplaceFirst(const std::wstring& text, const std::wstring& from, const std::wstring& to);

std::wstring ChangeCase(const std::wstring& text, bool lower);
std::string ChangeCaseA(const std::string& text, bool lower);
std::wstring StrToLower(const std::wstring& text);
std::wstring StrToUpper(const std::wstring& text);
std::string StrToLowerA(const std::string& text);
std::string StrToUpperA(const std::string& text);
bool StrStartsWith(const std::wstring& text, const std::wstring& prefix);
bool StrStartsWithA(const std::string& text, const std::string& prefix);
bool StrEndsWithAnyOf(const std::wstring& text, const std::wstring& chars);
bool StrEndsWithAnyOfA(const std::string& text, const std::string& chars);
size_t StrCommonPrefixLength(const std::wstring& a, const std::wstring& b);
size_t StrCommonPrefixLengthA(const std::string& a, const std::string& b);
// 1 - Levenshtein distance / longer length; 1.0 for two empty texts.
double StrSimilarity(const std::wstring& a, const std::wstring& b);
double StrSimilarityA(const std::string& a, const std::string& b);
bool HasBlankChar(const std::wstring& text);
std::wstring StrTrim(const std::wstring& text);
std::string StrTrimA(const std::string& text);
// The non-empty pieces between occurrences of delimiter; an empty delimiter gives the text whole.
std::vector<std::wstring> StrSplit(const std::wstring& text, const std::wstring& delimiter);
std::vector<std::string> StrSplitA(const std::string& text, const std::string& delimiter);
std::vector<std::wstring> StrSplitLines(const std::wstring& text);
std::vector<std::string> StrSplitLinesA(const std::string& text);
bool SplitPathName(const std::wstring& path, std::wstring& name);
bool SplitPathDir(const std::wstring& path, std::wstring& dir);

// Letters and digits from rand_s.
std::wstring GetRandomString(size_t length);
std::string GetRandomStringA(size_t length);
// Below range; any value when range is 0.
unsigned GetRandomNumber(unsigned range);

namespace StrUtil {
// UTF-8 to wide text; empty for an empty or unconvertible text.
std::wstring Utf8ViewToWide(std::string_view text);
}  // namespace StrUtil
