// Text operations the system shares: trimming and lower case, ANSI and OEM conversions with error
// texts, new GUID texts, Base64 over CryptoAPI and MD5 texts. No shared state: any thread.
#pragma once
#include <string>
#include <string_view>

namespace Utility {

// Blanks, tabs, carriage returns and line feeds off both ends, one character kind after the other
// in that order: "a\r\n" keeps its "\r", "a \n" loses both.
std::wstring Trim(const std::wstring& text);
// Every character of chars off both ends; the text unchanged when either is empty.
std::wstring TrimChars(const std::wstring& text, const std::wstring& chars);
// The narrow forms: ANSI text in, OEM text out.
std::string TrimCharsA(const std::string& text, const std::string& chars);
std::string TrimA(const std::string& text);

// Byte by byte, character by character, in the C locale.
std::string ToLowerA(const std::string& text);
// Every occurrence of find replaced, scanning on after each replacement (so a replacement holding
// find is not searched again); an empty find changes nothing. Bytes compared exactly.
void ReplaceAll(std::string& text, const std::string& find, const std::string& replacement);
std::wstring ToLowerW(const std::wstring& text);

// ANSI text to wide; false with "Err:..." in *error (when given) on failure.
bool Acsi2WideByte(const std::string& text, std::wstring& out, std::wstring* error = nullptr);
// Wide text to the OEM code page; false with "Err:..." in *error (when given) on failure.
bool WideByte2Acsi(const std::wstring& text, std::string& out, std::wstring* error = nullptr);
// The two conversions without an error text; empty on failure.
std::wstring Acsi2WideByteValue(const std::string& text);
std::string WideByte2AcsiValue(const std::wstring& text);

// A new GUID in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::wstring NewGuidBraced();
// A new GUID through a format of five numbers: Data1, Data2, Data3, the first two bytes of Data4
// (first byte high) and its last six read little-endian; empty on failure.
std::wstring NewGuidString(const wchar_t* format);
// 38 characters between "{" and "}".
bool IsBracedGuid(const std::wstring& text);

// MD5 of the text's bytes, 32 upper-case hexadecimal digits.
std::string GetStrMD5(const std::string& text);

}  // namespace Utility

// Base64 through CryptoAPI: one line, padded; empty texts on failure.
namespace Base64 {

std::string EncodeA(const std::string& bytes);
std::string DecodeA(const std::string& text);
// The text's UTF-16 bytes.
std::wstring EncodeW(const std::wstring& text);
// The bytes read as UTF-16.
std::wstring DecodeW(const std::wstring& text);

}  // namespace Base64

// The view's text up to its first NUL in the ANSI code page; empty when a conversion fails.
std::string WideToAnsiString(std::wstring_view text);
// WideToAnsiString of the view.
std::string WideToAnsi(std::wstring_view text);
