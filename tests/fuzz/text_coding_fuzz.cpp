// The input is text from outside the program: a URL or query string, a Base64 text, a command line
// (up to Windows's 32,767 characters) or bytes in UTF-8, the ANSI or the OEM code page. Each reader
// of such text gets it whole: percent-decoding and encoding, Base64 decoding, the "/name=value"
// switches and the C runtime's splitter, and the code-page conversions. Checks: Base64 of any
// bytes decodes to them, and a conversion never writes past the size it answered.
#include <windows.h>

#include <string>
#include <vector>

#include "Base64Ex.h"
#include "RegEx.h"
#include "StringConvert.h"
#include "TextUtility.h"
#include "UrlCode.h"
#include "fuzz_support.h"
#include "qx/process.h"

namespace {

constexpr size_t kLongestCommandLine = 32767;

void Url(const std::string& text) {
  UrlDecode(text);
  UrlDecodeUtf8(text);
  UrlEncodeUtf8(text, true);
  UrlEncodeUtf8(text, false);
}

void Base64Text(const std::string& text) {
  CBase64Ex codec;
  codec.Decode(text.data(), text.size());
  codec.DecodeBytesW(text.data(), text.size());
  Base64::DecodeA(text);
  Base64::DecodeW(Utf8ToUnicodeStr(text));
  // Any bytes come back from their own Base64, through both coders.
  const std::string encoded = codec.Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  QX_FUZZ_CHECK(codec.Decode(encoded.data(), encoded.size()) == text);
  QX_FUZZ_CHECK(Base64::DecodeA(Base64::EncodeA(text)) == text);
}

void CommandLine(const std::wstring& line) {
  CCmdLineParse parse;
  if (parse.Parse(line))
    for (const auto& [name, value] : parse.Switches()) parse.GetValue(name);
  parse.BuildCmdLine();
  qx::process::SplitCommandLine(line);
  qx::process::ArgumentsText(line);
}

// The two-call form every caller uses: the size first, then the text into a buffer of that size,
// with one guard character past it that must stay.
void Decode(UINT codePage, const std::string& bytes) {
  const int length = static_cast<int>(bytes.size());
  int needed = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return;
  QX_FUZZ_CHECK(needed <= length);
  std::vector<wchar_t> out(needed + 1, L'\x2603');
  QX_FUZZ_CHECK(MultiByteToWideChar(codePage, 0, bytes.data(), length, out.data(), needed) == needed);
  QX_FUZZ_CHECK(out[needed] == L'\x2603');
  std::wstring wide(out.data(), needed);
  int back = WideCharToMultiByte(codePage, 0, wide.data(), needed, nullptr, 0, nullptr, nullptr);
  if (back <= 0) return;
  std::vector<char> narrow(back + 1, '\x5a');
  QX_FUZZ_CHECK(WideCharToMultiByte(codePage, 0, wide.data(), needed, narrow.data(), back, nullptr, nullptr) == back);
  QX_FUZZ_CHECK(narrow[back] == '\x5a');
}

void Encodings(const std::string& bytes) {
  static constexpr UINT kPages[] = {CP_UTF8, CP_ACP, CP_OEMCP, 936};
  for (UINT page : kPages) Decode(page, bytes);
  Utf8ToUnicode(bytes);
  Utf8ToUnicodeNoBom(bytes);
  Acsi2WideByteStr(bytes);
  Acsi2Utf8Str(bytes);
  Utf82AcsiStr(bytes);
  std::wstring wide;
  CodePageToWide(bytes, DetectTextEncoding(bytes), wide);
  std::string narrow;
  Utf16BytesToCodePage(bytes, TextEncoding::Utf8, narrow);
  IsValidUtf8(bytes);
  IsUtf8Text(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLongestCommandLine) return -1;
  const std::string text(qx::fuzz::Bytes(data, size));
  Url(text);
  Base64Text(text);
  Encodings(text);
  CommandLine(Utf8ToUnicodeStr(text));
  CommandLine(Acsi2WideByteStr(text));
  return 0;
}
