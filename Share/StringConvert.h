// Text conversion: wide text, UTF-8 and the machine's ANSI and OEM code pages.
// Narrow text is read in the ANSI code page and written in the OEM code page.
#pragma once
#include <windows.h>

#include <array>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Converters that report a failure as an error text ("Err:<name>,..."), assigned to *err when
// err is given. On failure the destination keeps its content; on success *err is left as it is.
bool Unicode2Utf8(const std::wstring& src, std::string& dst, std::wstring* err = nullptr);
bool Acsi2WideByte(const std::string& src, std::wstring& dst, std::wstring* err = nullptr);
bool WideByte2Acsi(const std::wstring& src, std::string& dst, std::wstring* err = nullptr);
bool Utf82Unicode(const std::string& src, std::wstring& dst, std::wstring* err = nullptr);
// ANSI to UTF-8 and UTF-8 to OEM through a wide text; the first failing step's text is passed on.
bool Acsi2Utf8(const std::string& src, std::string& dst, std::wstring* err = nullptr);
bool Utf82Acsi(const std::string& src, std::string& dst, std::wstring* err = nullptr);

// By value: an empty text on failure.
std::wstring Acsi2WideByteStr(const std::string& src);
std::string WideByte2AcsiStr(const std::wstring& src);
std::string Unicode2Utf8Str(const std::wstring& src);
std::wstring Utf82UnicodeStr(const std::string& src);
std::string Acsi2Utf8Str(const std::string& src);
std::string Utf82AcsiStr(const std::string& src);
std::wstring StrA2W(const std::string& src);
std::wstring StrA2WCopy(const std::string& src);
std::string StrW2A(const std::wstring& src);
std::string StrW2Utf8(const std::wstring& src);
std::wstring StrUtf82W(const std::string& src);
std::wstring StrCopyW(const std::wstring& src);
std::wstring StrCopyW2(const std::wstring& src);

// A text an interface hands out, a null pointer read as empty: as it is, or in UTF-8.
std::wstring TextOrEmpty(const wchar_t* text);
std::string Utf8OrEmpty(const wchar_t* text);

// UTF-8 without error texts. Utf8ToUnicode stops at the first NUL; UnicodeToUtf8 converts the
// whole text, embedded NULs included; Utf8ToUnicodeNoBom drops a leading byte-order mark.
std::wstring Utf8ToUnicode(const std::string& src);
std::wstring Utf8ToUnicodeStr(const std::string& src);
std::string UnicodeToUtf8(const std::wstring& src);
std::wstring Utf8ToUnicodeNoBom(const std::string& src);

// The text of a caught exception: what() read as ANSI, or as UTF-8.
std::wstring GetExceptionText(const std::exception& e);
std::wstring GetExceptionTextUtf8(const std::exception& e);

// UTF-16 code units, as native and vendor records hold them (surrogate pairs both ways; a lone
// surrogate is kept as it is).
std::u16string WideToUtf16Units(const std::wstring& src);
std::wstring Utf16UnitsToWide(const std::u16string& src);

enum class TextEncoding : int { Ansi = 0, Utf8 = 1, Utf16Le = 2, Utf16Be = 3 };

// The code page of each encoding that converts through a code page (the UTF-16 ids have none).
extern const std::map<TextEncoding, UINT> kEncodingCodePages;
// Byte-order marks in search order; constant-initialised, so readable from any static initialiser.
inline constexpr std::array<std::pair<TextEncoding, std::string_view>, 3> kEncodingBoms = {{
    {TextEncoding::Utf8, "\xEF\xBB\xBF"},
    {TextEncoding::Utf16Le, "\xFF\xFE"},
    {TextEncoding::Utf16Be, "\xFE\xFF"},
}};

// Conversions through kEncodingCodePages; false for an encoding without a code page.
// Utf16BytesToCodePage reads src as UTF-16LE code units (an odd last byte is ignored).
bool Utf16BytesToCodePage(const std::string& src, TextEncoding encoding, std::string& dst);
bool WideToCodePage(const std::wstring& src, TextEncoding encoding, std::string& dst);
bool CodePageToWide(const std::string& src, TextEncoding encoding, std::wstring& dst);

// Strict UTF-8 (surrogate code points pass).
bool IsValidUtf8(const std::string& text);
// Loose UTF-8 that also needs a byte above 0x7F.
bool IsUtf8Text(const std::string& text);
// The encoding of the byte-order mark that begins the text, else Ansi.
TextEncoding DetectBom(const std::string& text);
// DetectBom, else Utf8 when the text is valid UTF-8, else Ansi.
TextEncoding DetectTextEncoding(const std::string& text);
