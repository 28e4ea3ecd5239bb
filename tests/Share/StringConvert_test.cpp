#include "StringConvert.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qx/faults.h"
#include "qx/testing.h"

namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  const char digits[] = "0123456789ABCDEF";
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

// Code points as upper-case hex, blank separated.
std::string Units(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    char unit[16];
    std::snprintf(unit, sizeof unit, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

std::string R(bool ok, const std::string& bytes) { return (ok ? "true " : "false ") + Hex(bytes); }
std::string R(bool ok, const std::wstring& text) { return (ok ? "true " : "false ") + Units(text); }
std::string R(bool ok) { return ok ? "true" : "false"; }
std::string R(TextEncoding e) { return std::to_string(static_cast<int>(e)); }

// ANSI page 1252 and OEM page 850, so the converters' two pages can be told apart.
class StringConvert : public ::testing::Test {
 protected:
  qx::test::TempMachine machine{{{"codepages", {{"acp", 1252}, {"oemcp", 850}}}}};
  void TearDown() override { qx::faults::Clear(); }
};

TEST_F(StringConvert, EdgeCases) {
  struct Row {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"empty Unicode2Utf8",
       [] {
         std::string d = "x";
         return R(Unicode2Utf8(L"", d), d);
       },
       "true "},
      {"empty Acsi2WideByte",
       [] {
         std::wstring d = L"x";
         return R(Acsi2WideByte("", d), d);
       },
       "true "},
      {"empty WideByte2Acsi",
       [] {
         std::string d = "x";
         return R(WideByte2Acsi(L"", d), d);
       },
       "true "},
      {"empty Utf82Unicode",
       [] {
         std::wstring d = L"x";
         return R(Utf82Unicode("", d), d);
       },
       "true "},
      {"Unicode2Utf8 stops at NUL",
       [] {
         std::string d;
         return R(Unicode2Utf8(std::wstring(L"a\0b", 3), d), d);
       },
       "true 61"},
      {"UnicodeToUtf8 keeps NUL", [] { return Hex(UnicodeToUtf8(std::wstring(L"a\0b", 3))); }, "61 00 62"},
      {"WideByte2Acsi writes OEM",
       [] {
         std::string d;
         return R(WideByte2Acsi(L"é", d), d);
       },
       "true 82"},
      {"Acsi2WideByte reads ANSI",
       [] {
         std::wstring d;
         return R(Acsi2WideByte("\x82", d), d);
       },
       "true 201A"},
      {"missing character is the default",
       [] {
         std::string d;
         return R(WideByte2Acsi(L"a中", d), d);
       },
       "true 61 3F"},
      {"invalid UTF-8 is replaced",
       [] {
         std::wstring d;
         return R(Utf82Unicode("\xC0\x80", d), d);
       },
       "true FFFD FFFD"},
      {"Utf82Unicode",
       [] {
         std::wstring d;
         return R(Utf82Unicode("\xE4\xB8\xAD"
                               "a",
                               d),
                  d);
       },
       "true 4E2D 0061"},
      {"Unicode2Utf8 astral",
       [] {
         std::string d;
         return R(Unicode2Utf8(L"\U0001F600", d), d);
       },
       "true F0 9F 98 80"},
      {"failure keeps the destination",
       [] {
         qx::faults::Add({{"call", "MultiByteToWideChar"}, {"error", 8}});
         std::wstring d = L"old";
         bool ok = Utf82Unicode("new", d);
         qx::faults::Clear();
         return R(ok, d);
       },
       "false 006F 006C 0064"},
      {"Acsi2Utf8",
       [] {
         std::string d;
         return R(Acsi2Utf8("\xE9", d), d);
       },
       "true C3 A9"},
      {"Utf82Acsi",
       [] {
         std::string d;
         return R(Utf82Acsi("\xC3\xA9", d), d);
       },
       "true 82"},
      {"Acsi2WideByteStr", [] { return Units(Acsi2WideByteStr("\x80")); }, "20AC"},
      {"WideByte2AcsiStr", [] { return Hex(WideByte2AcsiStr(L"ü")); }, "81"},
      {"Unicode2Utf8Str", [] { return Hex(Unicode2Utf8Str(L"ü")); }, "C3 BC"},
      {"Utf82UnicodeStr", [] { return Units(Utf82UnicodeStr("\xC3\xBC")); }, "00FC"},
      {"Acsi2Utf8Str", [] { return Hex(Acsi2Utf8Str("\xFC")); }, "C3 BC"},
      {"Utf82AcsiStr", [] { return Hex(Utf82AcsiStr("\xC3\xBC")); }, "81"},
      {"StrA2W", [] { return Units(StrA2W("\xFC")); }, "00FC"},
      {"StrA2WCopy", [] { return Units(StrA2WCopy("\xFC")); }, "00FC"},
      {"StrW2A", [] { return Hex(StrW2A(L"ü")); }, "81"},
      {"StrW2Utf8", [] { return Hex(StrW2Utf8(L"ü")); }, "C3 BC"},
      {"StrUtf82W", [] { return Units(StrUtf82W("\xC3\xBC")); }, "00FC"},
      {"StrCopyW", [] { return Units(StrCopyW(std::wstring(L"a\0b", 3))); }, "0061 0000 0062"},
      {"StrCopyW2", [] { return Units(StrCopyW2(L"ab")); }, "0061 0062"},
      {"by value fails empty",
       [] {
         qx::faults::Add({{"call", "WideCharToMultiByte"}, {"nth", 2}, {"error", 8}});
         std::string s = StrW2Utf8(L"abc");
         qx::faults::Clear();
         return Hex(s) + "|";
       },
       "|"},
      {"Utf8ToUnicode stops at NUL", [] { return Units(Utf8ToUnicode(std::string("a\0b", 3))); }, "0061"},
      {"Utf8ToUnicodeStr", [] { return Units(Utf8ToUnicodeStr("\xE4\xB8\xAD")); }, "4E2D"},
      {"Utf8ToUnicode empty", [] { return Units(Utf8ToUnicode("")) + "|"; }, "|"},
      {"NoBom of the BOM alone", [] { return Units(Utf8ToUnicodeNoBom("\xEF\xBB\xBF")) + "|"; }, "|"},
      {"NoBom of EF BB", [] { return Units(Utf8ToUnicodeNoBom("\xEF\xBB")); }, "FFFD"},
      {"NoBom drops the BOM",
       [] {
         return Units(
             Utf8ToUnicodeNoBom(std::string("\xEF\xBB\xBF"
                                            "a\0b",
                                            6)));
       },
       "0061 0000 0062"},
      {"NoBom without BOM", [] { return Units(Utf8ToUnicodeNoBom("\xEF\xBB\xBE")); }, "FEFE"},
      {"GetExceptionText reads ANSI", [] { return Units(GetExceptionText(std::runtime_error("\x80"))); }, "20AC"},
      {"GetExceptionTextUtf8", [] { return Units(GetExceptionTextUtf8(std::runtime_error("\xE2\x82\xAC"))); }, "20AC"},
      {"CodePageToWide Utf16Le",
       [] {
         std::wstring d = L"x";
         return R(CodePageToWide("ab", TextEncoding::Utf16Le, d), d);
       },
       "false 0078"},
      {"CodePageToWide Utf16Be",
       [] {
         std::wstring d = L"x";
         return R(CodePageToWide("ab", TextEncoding::Utf16Be, d), d);
       },
       "false 0078"},
      {"CodePageToWide other id",
       [] {
         std::wstring d;
         return R(CodePageToWide("ab", static_cast<TextEncoding>(7), d), d);
       },
       "false "},
      {"CodePageToWide Ansi",
       [] {
         std::wstring d;
         return R(CodePageToWide("\x82", TextEncoding::Ansi, d), d);
       },
       "true 201A"},
      {"CodePageToWide Utf8 keeps NUL",
       [] {
         std::wstring d;
         return R(CodePageToWide(std::string("\xC3\xA9\0", 3), TextEncoding::Utf8, d), d);
       },
       "true 00E9 0000"},
      {"CodePageToWide empty",
       [] {
         std::wstring d = L"x";
         return R(CodePageToWide("", TextEncoding::Utf8, d), d);
       },
       "true "},
      {"WideToCodePage empty",
       [] {
         std::string d = "x";
         return R(WideToCodePage(L"", TextEncoding::Ansi, d), d);
       },
       "true "},
      {"WideToCodePage Ansi",
       [] {
         std::string d;
         return R(WideToCodePage(L"€é", TextEncoding::Ansi, d), d);
       },
       "true 80 E9"},
      {"WideToCodePage Utf16Le",
       [] {
         std::string d = "x";
         return R(WideToCodePage(L"a", TextEncoding::Utf16Le, d), d);
       },
       "false 78"},
      {"Utf16Bytes 5 bytes",
       [] {
         std::string d;
         return R(Utf16BytesToCodePage(std::string("a\0b\0c", 5), TextEncoding::Utf8, d), d);
       },
       "true 61 62"},
      {"Utf16Bytes empty",
       [] {
         std::string d = "x";
         return R(Utf16BytesToCodePage("", TextEncoding::Utf8, d), d);
       },
       "false 78"},
      {"Utf16Bytes surrogate pair",
       [] {
         std::string d;
         return R(Utf16BytesToCodePage(std::string("\x3D\xD8\x00\xDE", 4), TextEncoding::Utf8, d), d);
       },
       "true F0 9F 98 80"},
      {"Utf16Bytes lone surrogate",
       [] {
         std::string d;
         return R(Utf16BytesToCodePage(std::string("\x3D\xD8"
                                                   "a\0",
                                                   4),
                                       TextEncoding::Utf8, d),
                  d);
       },
       "true EF BF BD 61"},
      {"Utf16Bytes to Ansi",
       [] {
         std::string d;
         return R(Utf16BytesToCodePage(std::string("\xAC\x20\xE9\0", 4), TextEncoding::Ansi, d), d);
       },
       "true 80 E9"},
      {"Utf16Bytes Utf16Be",
       [] {
         std::string d;
         return R(Utf16BytesToCodePage("ab", TextEncoding::Utf16Be, d), d);
       },
       "false "},
      {"IsValidUtf8 abc", [] { return R(IsValidUtf8("abc")); }, "true"},
      {"IsValidUtf8 empty", [] { return R(IsValidUtf8("")); }, "true"},
      {"IsValidUtf8 C0 80", [] { return R(IsValidUtf8("\xC0\x80")); }, "false"},
      {"IsValidUtf8 E0 80 80", [] { return R(IsValidUtf8("\xE0\x80\x80")); }, "false"},
      {"IsValidUtf8 F4 90 80 80", [] { return R(IsValidUtf8("\xF4\x90\x80\x80")); }, "false"},
      {"IsValidUtf8 F5 80 80 80", [] { return R(IsValidUtf8("\xF5\x80\x80\x80")); }, "false"},
      {"IsValidUtf8 ED A0 80", [] { return R(IsValidUtf8("\xED\xA0\x80")); }, "true"},
      {"IsValidUtf8 E4 B8", [] { return R(IsValidUtf8("\xE4\xB8")); }, "false"},
      {"IsValidUtf8 F0 9F 98 80",
       [] {
         return R(
             IsValidUtf8("a\xF0\x9F\x98\x80"
                         "b"));
       },
       "true"},
      {"IsValidUtf8 F0 8F", [] { return R(IsValidUtf8("\xF0\x8F\xBF\xBF")); }, "false"},
      {"IsUtf8Text abc", [] { return R(IsUtf8Text("abc")); }, "false"},
      {"IsUtf8Text empty", [] { return R(IsUtf8Text("")); }, "false"},
      {"IsUtf8Text C3 A9", [] { return R(IsUtf8Text("\xC3\xA9")); }, "true"},
      {"IsUtf8Text C0 80", [] { return R(IsUtf8Text("\xC0\x80")); }, "true"},
      {"IsUtf8Text E4 B8", [] { return R(IsUtf8Text("\xE4\xB8")); }, "false"},
      {"IsUtf8Text ASCII for a continuation",
       [] {
         return R(
             IsUtf8Text("\xE4"
                        "ab"));
       },
       "false"},
      {"IsUtf8Text stray continuation", [] { return R(IsUtf8Text("a\x80")); }, "false"},
      {"IsUtf8Text FC and five more", [] { return R(IsUtf8Text("\xFC\x80\x80\x80\x80\x80")); }, "true"},
      {"IsUtf8Text F8 and four more", [] { return R(IsUtf8Text("\xF8\x80\x80\x80\x80")); }, "true"},
      {"IsUtf8Text F5 to F7 and three more",
       [] { return R(IsUtf8Text("\xF5\x80\x80\x80") && IsUtf8Text("\xF7\xBF\xBF\xBF")); }, "true"},
      {"DetectBom EF BB", [] { return R(DetectBom("\xEF\xBB")); }, "0"},
      {"DetectBom EF BB BF",
       [] {
         return R(
             DetectBom("\xEF\xBB\xBF"
                       "a"));
       },
       "1"},
      {"DetectBom FF FE", [] { return R(DetectBom("\xFF\xFE")); }, "2"},
      {"DetectBom FE FF 00", [] { return R(DetectBom(std::string("\xFE\xFF\0", 3))); }, "3"},
      {"DetectTextEncoding abc", [] { return R(DetectTextEncoding("abc")); }, "1"},
      {"DetectTextEncoding empty", [] { return R(DetectTextEncoding("")); }, "1"},
      {"DetectTextEncoding B0 A1", [] { return R(DetectTextEncoding("\xB0\xA1")); }, "0"},
      {"DetectTextEncoding FF FE",
       [] {
         return R(
             DetectTextEncoding("\xFF\xFE"
                                "a"));
       },
       "2"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.run(), row.expected) << row.what;
}

TEST_F(StringConvert, Tables) {
  EXPECT_EQ(kEncodingCodePages, (std::map<TextEncoding, UINT>{{TextEncoding::Ansi, 0}, {TextEncoding::Utf8, 65001}}));
  const auto& boms = kEncodingBoms;
  ASSERT_EQ(boms.size(), 3u);
  EXPECT_EQ(boms[0], std::make_pair(TextEncoding::Utf8, std::string_view("\xEF\xBB\xBF")));
  EXPECT_EQ(boms[1], std::make_pair(TextEncoding::Utf16Le, std::string_view("\xFF\xFE")));
  EXPECT_EQ(boms[2], std::make_pair(TextEncoding::Utf16Be, std::string_view("\xFE\xFF")));
}

TEST_F(StringConvert, FailuresReportTheirTextAndKeepTheDestination) {
  struct Fault {
    const char* call;
    int nth;
    std::wstring text;
  };
  const std::vector<Fault> faults = {
      {"WideCharToMultiByte", 1, L"Err:WideByte2Acsi,无法获取转换大小,8"},
      {"WideCharToMultiByte", 2, L"Err:WideByte2Acsi,转换长度不一致,0!=3,8"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.nth);
    qx::faults::Add({{"call", f.call}, {"nth", f.nth}, {"error", 8}});
    std::string dst = "untouched";
    std::wstring err;
    EXPECT_FALSE(WideByte2Acsi(L"ab", dst, &err));
    EXPECT_EQ(err, f.text);
    EXPECT_EQ(dst, "untouched");
    qx::faults::Clear();
  }
}

TEST_F(StringConvert, ChainsPassOnTheFailingStepsText) {
  std::string dst = "untouched";
  std::wstring err;
  qx::faults::Add({{"call", "MultiByteToWideChar"}, {"error", 14}});
  EXPECT_FALSE(Acsi2Utf8("abc", dst, &err));
  EXPECT_EQ(err, L"Err:Acsi2WideByte,无法获取转换大小,14");
  EXPECT_FALSE(Utf82Acsi("abc", dst, &err));
  EXPECT_EQ(err, L"Err:Utf82Unicode,无法获取转换大小,14");
  EXPECT_FALSE(Acsi2Utf8("abc", dst));  // silent without an error text
  qx::faults::Clear();

  qx::faults::Add({{"call", "WideCharToMultiByte"}, {"error", 8}});
  EXPECT_FALSE(Acsi2Utf8("abc", dst, &err));
  EXPECT_EQ(err, L"Err:Unicode2Utf8,无法获取转换大小,8");
  qx::faults::Clear();

  qx::machine::SetProcessCodePages(0, 12345);  // an OEM page no converter knows
  EXPECT_FALSE(Utf82Acsi("abc", dst, &err));
  qx::machine::SetProcessCodePages(0, 0);
  EXPECT_EQ(err, L"Err:WideByte2Acsi,无法获取转换大小,87");
  EXPECT_EQ(dst, "untouched");
}

TEST_F(StringConvert, SuccessLeavesTheErrorTextAlone) {
  std::wstring err = L"earlier";
  std::string dst;
  EXPECT_TRUE(Acsi2Utf8("\xE9", dst, &err));
  EXPECT_EQ(err, L"earlier");
  EXPECT_EQ(dst, "\xC3\xA9");
}

}  // namespace
