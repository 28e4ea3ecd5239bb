#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "qx/faults.h"
#include "qx/testing.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;
constexpr int kWhole = INT_MIN;  // pass the input's full size as its length
constexpr int kRoom = 64;        // output capacity that always suffices

enum Direction { ToWide, ToBytes };

struct Case {
  const char* what;
  Direction direction;
  UINT page;
  std::string bytes;  // input of ToWide, expected output of ToBytes
  std::wstring wide;  // input of ToBytes, expected output of ToWide
  int result;         // 0: the call fails with `error`
  DWORD error = kUntouched;
  int length = kWhole;
  int room = kRoom;
  DWORD flags = 0;
  const char* defaultChar = nullptr;
  int usedDefault = -1;  // ToBytes: expected *lpUsedDefaultChar; -1 passes no pointer
};

// Runs on a machine with ANSI page 1252 and OEM page 850, so the aliases are told apart.
class CodePages : public ::testing::Test {
 protected:
  qx::test::TempMachine machine{{{"codepages", {{"acp", 1252}, {"oemcp", 850}}}}};
};

TEST_F(CodePages, ConvertByTheRules) {
  const std::wstring fffd(1, L'\xFFFD');
  const std::vector<Case> cases = {
      // UTF-8
      {"utf8 -1 counts the NUL", ToWide, CP_UTF8,
       "\xE4\xB8\xAD\xE6\x96\x87"
       "abc",
       std::wstring(L"中文abc", 6), 6, kUntouched, -1},
      {"utf8 explicit keeps NULs", ToWide, CP_UTF8, std::string("a\0b", 3), std::wstring(L"a\0b", 3), 3},
      {"utf8 astral is one unit", ToWide, CP_UTF8, "\xF0\x9F\x98\x80", L"\U0001F600", 1},
      {"utf8 C0 80 is two", ToWide, CP_UTF8, "\xC0\x80", fffd + fffd, 2},
      {"utf8 ED A0 80 is three", ToWide, CP_UTF8, "\xED\xA0\x80", fffd + fffd + fffd, 3},
      {"utf8 cut short", ToWide, CP_UTF8,
       "\xE4\xB8"
       "a",
       fffd + L"a", 2},
      {"utf8 F5 and FF", ToWide, CP_UTF8, "\xF5\xFF", fffd + fffd, 2},
      {"utf8 F0 then 8F is overlong", ToWide, CP_UTF8, "\xF0\x8F\xBF\xBF", fffd + fffd + fffd + fffd, 4},
      {"utf8 F4 then 90 is past U+10FFFF", ToWide, CP_UTF8, "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, 4},
      {"utf8 ill-formed refused", ToWide, CP_UTF8, "a\xC0\x80", L"", 0, ERROR_NO_UNICODE_TRANSLATION, kWhole, kRoom,
       MB_ERR_INVALID_CHARS},
      {"utf8 well-formed with the error flag", ToWide, CP_UTF8,
       "\xEF\xBF\xBD"
       "a",
       fffd + L"a", 2, kUntouched, kWhole, kRoom, MB_ERR_INVALID_CHARS},
      {"utf8 takes no other flag", ToWide, CP_UTF8, "abc", L"", 0, ERROR_INVALID_FLAGS, kWhole, kRoom, MB_PRECOMPOSED},
      {"utf8 out", ToBytes, CP_UTF8,
       "\xE4\xB8\xAD\xE6\x96\x87"
       "abc",
       L"中文abc", 9},
      {"utf8 out -1 counts the NUL", ToBytes, CP_UTF8, std::string("ab\0", 3), L"ab", 3, kUntouched, -1},
      {"utf8 surrogate", ToBytes, CP_UTF8,
       "\xEF\xBF\xBD"
       "a",
       L"\xD800"
       "a",
       4},
      {"utf8 default char (build 19045)", ToBytes, CP_UTF8, "\xEF\xBF\xBD", L"\xD800", 3, kUntouched, kWhole, kRoom, 0,
       "*"},
      {"utf8 used-default flag (build 19045)", ToBytes, CP_UTF8, "\xEF\xBF\xBD", L"\xD800", 3, kUntouched, kWhole,
       kRoom, 0, nullptr, FALSE},
      {"utf8 surrogate refused", ToBytes, CP_UTF8, "", L"a\xD800", 0, ERROR_NO_UNICODE_TRANSLATION, kWhole, kRoom,
       WC_ERR_INVALID_CHARS},
      {"utf8 error flag on good text", ToBytes, CP_UTF8, "a\xC3\xA9", L"aé", 3, kUntouched, kWhole, kRoom,
       WC_ERR_INVALID_CHARS},
      {"utf8 takes no other flag out", ToBytes, CP_UTF8, "", L"a", 0, ERROR_INVALID_FLAGS, kWhole, kRoom,
       WC_NO_BEST_FIT_CHARS},
      // Tables
      {"936 in", ToWide, 936, "\xD6\xD0\xCE\xC4", L"中文", 2},
      {"936 out", ToBytes, 936,
       "\xD6\xD0\xCE\xC4"
       "abc",
       L"中文abc", 7},
      {"936 bad trail byte", ToWide, 936, "\x81 ", fffd + L" ", 2},
      {"936 bad trail byte refused", ToWide, 936, "\x81 ", L"", 0, ERROR_NO_UNICODE_TRANSLATION, kWhole, kRoom,
       MB_ERR_INVALID_CHARS},
      {"936 two-byte default char", ToBytes, 936, "a\xA3\xBF", L"a\u0E01", 3, kUntouched, kWhole, kRoom, 0, "\xA3\xBF",
       TRUE},
      {"1252 one byte of a default char", ToBytes, 1252, "\xA3", L"\u4E2D", 1, kUntouched, kWhole, kRoom, 0,
       "\xA3\xBF"},
      {"932 best fit of iconv", ToBytes, 932, "\x5C", L"\u00A5", 1},
      {"932 no best fit", ToBytes, 932, "?", L"\u00A5", 1, kUntouched, kWhole, kRoom, WC_NO_BEST_FIT_CHARS, nullptr,
       TRUE},
      {"936 lead byte at the end", ToWide, 936, "a\x81", L"a" + fffd, 2},
      {"950", ToWide, 950, "\xA4\xA4\xA4\xE5", L"中文", 2},
      {"932", ToWide, 932, "\x93\xFA\x96\x7B", L"日本", 2},
      {"949", ToWide, 949, "\xC7\xD1", L"한", 1},
      {"866", ToWide, 866, "\x80\xA0", L"Аа", 2},
      {"437", ToBytes, 437, "\x82\x9B", L"é¢", 2},
      {"1251", ToWide, 1251, "\xC0\xFF", L"Ая", 2},
      {"1252 euro", ToWide, 1252, "\x80", L"€", 1},
      // Bytes Windows maps that iconv's tables lack, both ways and with the strict flags
      {"1252 unassigned bytes", ToWide, 1252, "\x81\x8D\x8F\x90\x9D", L"\x81\x8D\x8F\x90\x9D", 5},
      {"1252 unassigned bytes under the strict flag", ToWide, 1252, "a\x81\x8D\x8F\x90\x9D", L"a\x81\x8D\x8F\x90\x9D",
       6, kUntouched, kWhole, kRoom, MB_ERR_INVALID_CHARS},
      {"1252 C1 controls out", ToBytes, 1252, "\x81\x8D\x8F\x90\x9D", L"\x81\x8D\x8F\x90\x9D", 5, kUntouched, kWhole,
       kRoom, WC_NO_BEST_FIT_CHARS, nullptr, FALSE},
      {"932 single bytes", ToWide, 932, "\x80\xA0\xFD\xFE\xFF", L"\x80\xF8F0\xF8F1\xF8F2\xF8F3", 5},
      {"932 single bytes under the strict flag", ToWide, 932, "\x80\xA0\xFD\xFE\xFF", L"\x80\xF8F0\xF8F1\xF8F2\xF8F3",
       5, kUntouched, kWhole, kRoom, MB_ERR_INVALID_CHARS},
      {"932 private use out", ToBytes, 932, "\x80\xA0\xFD\xFE\xFF", L"\x80\xF8F0\xF8F1\xF8F2\xF8F3", 5, kUntouched,
       kWhole, kRoom, WC_NO_BEST_FIT_CHARS, nullptr, FALSE},
      // 80 as a trail byte stays part of its pair.
      {"932 single bytes among pairs", ToWide, 932,
       "\x93\xFA\xFD"
       "A\x81\x80\xA0",
       L"日\xF8F1"
       L"A÷\xF8F0",
       5},
      {"932 single bytes among pairs out", ToBytes, 932,
       "\x93\xFA\xFD"
       "A\x81\x80\xA0",
       L"日\xF8F1"
       L"A÷\xF8F0",
       7},
      {"1252 lacks a character", ToBytes, 1252, "\xE9?", L"é中", 2, kUntouched, kWhole, kRoom, 0, nullptr, TRUE},
      {"1252 has every character", ToBytes, 1252, "\xE9", L"é", 1, kUntouched, kWhole, kRoom, 0, nullptr, FALSE},
      {"1252 no best fit", ToBytes, 1252, "?", L"ā", 1, kUntouched, kWhole, kRoom, 0, nullptr, TRUE},
      {"1252 own default char", ToBytes, 1252, "*", L"中", 1, kUntouched, kWhole, kRoom, 0, "*", TRUE},
      {"1252 surrogate", ToBytes, 1252, "?", L"\xDC00", 1},
      {"1252 explicit keeps NULs", ToBytes, 1252, std::string("a\0b", 3), std::wstring(L"a\0b", 3), 3},
      // Flags of the other pages
      {"precomposed", ToWide, 1252, "\xE9", L"é", 1, kUntouched, kWhole, kRoom, MB_PRECOMPOSED},
      {"composite", ToWide, 1252,
       "\xE9"
       "a",
       L"e\u0301a", 3, kUntouched, kWhole, kRoom, MB_COMPOSITE},
      {"composite of two marks", ToWide, 936, "\xA8\xB5", L"u\u0308\u0304", 3, kUntouched, kWhole, kRoom, MB_COMPOSITE},
      {"precomposed and composite", ToWide, 1252, "a", L"", 0, ERROR_INVALID_FLAGS, kWhole, kRoom,
       MB_PRECOMPOSED | MB_COMPOSITE},
      {"glyph chars", ToWide, 437,
       "\x01\x7F"
       "a",
       L"\u263A\u2302"
       "a",
       3, kUntouched, kWhole, kRoom, MB_USEGLYPHCHARS},
      {"glyph chars without a glyph table", ToWide, 1252, "\x01", L"\x01", 1, kUntouched, kWhole, kRoom,
       MB_USEGLYPHCHARS},
      {"unknown flag", ToWide, 1252, "a", L"", 0, ERROR_INVALID_FLAGS, kWhole, kRoom, 0x10},
      {"error flag out only for utf8", ToBytes, 1252, "", L"a", 0, ERROR_INVALID_FLAGS, kWhole, kRoom,
       WC_ERR_INVALID_CHARS},
      {"unknown flag out", ToBytes, 1252, "", L"a", 0, ERROR_INVALID_FLAGS, kWhole, kRoom, 0x1},
      {"mark without composite check", ToBytes, 1252, "e?", L"e\u0301", 2, kUntouched, kWhole, kRoom, 0, nullptr, TRUE},
      {"composite check joins", ToBytes, 1252,
       "\xE9"
       "a",
       L"e\u0301a", 2, kUntouched, kWhole, kRoom, WC_COMPOSITECHECK, nullptr, FALSE},
      {"composite check keeps a pair the page lacks", ToBytes, 1252, "e?", L"e\u0304", 2, kUntouched, kWhole, kRoom,
       WC_COMPOSITECHECK | WC_SEPCHARS, nullptr, TRUE},
      {"composite check drops the mark", ToBytes, 1252, "e", L"e\u0304", 1, kUntouched, kWhole, kRoom,
       WC_COMPOSITECHECK | WC_DISCARDNS, nullptr, FALSE},
      {"composite check default char", ToBytes, 1252, "*", L"e\u0304", 1, kUntouched, kWhole, kRoom,
       WC_COMPOSITECHECK | WC_DEFAULTCHAR, "*", TRUE},
      // Aliases: 0 and 3 the ANSI page, 1 the OEM page
      {"ACP", ToWide, CP_ACP, "\x82", L"‚", 1},
      {"thread ACP", ToWide, CP_THREAD_ACP, "\x82", L"‚", 1},
      {"OEMCP", ToWide, CP_OEMCP, "\x82", L"é", 1},
      {"OEMCP out", ToBytes, CP_OEMCP, "\x82", L"é", 1},
      {"ACP out", ToBytes, CP_ACP, "\xE9", L"é", 1},
      // Sizes
      {"query", ToWide, CP_UTF8, "abc", L"abc", 3, kUntouched, kWhole, 0},
      {"query out", ToBytes, 936, "\xD6\xD0", L"中", 2, kUntouched, kWhole, 0},
      {"short output takes what fits", ToWide, CP_UTF8, "abc", L"ab", 0, ERROR_INSUFFICIENT_BUFFER, kWhole, 2},
      {"short output out", ToBytes, 936, "", L"中", 0, ERROR_INSUFFICIENT_BUFFER, kWhole, 1},
      {"short output keeps whole characters", ToBytes, 936, "\xD6\xD0", L"中文", 0, ERROR_INSUFFICIENT_BUFFER, kWhole,
       3},
      {"short utf8 keeps whole characters", ToBytes, CP_UTF8, "a", L"a中", 0, ERROR_INSUFFICIENT_BUFFER, kWhole, 3},
      {"used-default flag cleared on failure", ToBytes, 1252, "?", L"中中", 0, ERROR_INSUFFICIENT_BUFFER, kWhole, 1, 0,
       nullptr, FALSE},
      {"exact output", ToBytes, 936, "\xD6\xD0", L"中", 2, kUntouched, kWhole, 2},
      // Refusals
      {"unknown page", ToWide, 12345, "abc", L"", 0, ERROR_INVALID_PARAMETER},
      {"unknown page out", ToBytes, 12345, "", L"abc", 0, ERROR_INVALID_PARAMETER},
      // The page is looked at before the flags.
      {"unknown page and flag", ToWide, 12345, "abc", L"", 0, ERROR_INVALID_PARAMETER, kWhole, kRoom, 0x10},
      {"unknown page and flag out", ToBytes, 12345, "", L"abc", 0, ERROR_INVALID_PARAMETER, kWhole, kRoom, 0x1},
      {"unknown page and the UTF-8 flag out", ToBytes, 12345, "", L"abc", 0, ERROR_INVALID_PARAMETER, kWhole, kRoom,
       WC_ERR_INVALID_CHARS},
      {"Mac alias and a flag", ToWide, CP_MACCP, "abc", L"", 0, ERROR_INVALID_PARAMETER, kWhole, kRoom, 0x10},
      {"Mac alias", ToWide, CP_MACCP, "abc", L"", 0, ERROR_INVALID_PARAMETER},
      {"UTF-7", ToBytes, CP_UTF7, "", L"abc", 0, ERROR_INVALID_PARAMETER},
      {"UTF-7 takes no flag", ToBytes, CP_UTF7, "", L"abc", 0, ERROR_INVALID_FLAGS, kWhole, kRoom,
       WC_ERR_INVALID_CHARS},
      {"length 0", ToWide, CP_UTF8, "abc", L"", 0, ERROR_INVALID_PARAMETER, 0},
      {"length 0 out", ToBytes, 1252, "", L"abc", 0, ERROR_INVALID_PARAMETER, 0},
      {"length -2 reads to the NUL", ToWide, 936, "abc", std::wstring(L"abc", 4), 4, kUntouched, -2},
      {"length -5 out reads to the NUL", ToBytes, 1252, std::string("ab", 3), L"ab", 3, kUntouched, -5},
      {"negative room", ToBytes, CP_UTF8, "", L"abc", 0, ERROR_INVALID_PARAMETER, kWhole, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(kUntouched);
    bool written = (c.result > 0 || c.error == ERROR_INSUFFICIENT_BUFFER) && c.room > 0;
    int result;
    if (c.direction == ToWide) {
      std::wstring out(kRoom, L'#');
      int length = c.length == kWhole ? static_cast<int>(c.bytes.size()) : c.length;
      result = MultiByteToWideChar(c.page, c.flags, c.bytes.c_str(), length, out.data(), c.room);
      EXPECT_EQ(out, (written ? c.wide : L"") + std::wstring(kRoom - (written ? c.wide.size() : 0), L'#'));
    } else {
      std::string out(kRoom, '#');
      int length = c.length == kWhole ? static_cast<int>(c.wide.size()) : c.length;
      BOOL used = 7;
      result = WideCharToMultiByte(c.page, c.flags, c.wide.c_str(), length, out.data(), c.room, c.defaultChar,
                                   c.usedDefault == -1 ? nullptr : &used);
      EXPECT_EQ(out, (written ? c.bytes : "") + std::string(kRoom - (written ? c.bytes.size() : 0), '#'));
      if (c.usedDefault != -1) {
        EXPECT_EQ(used, c.usedDefault);
      }
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(CodePagesBeforeWindows10Build16299, Utf8RefusesADefaultCharacter) {
  qx::test::TempMachine machine{{{"windows", {{"major", 6}, {"minor", 1}, {"build", 7601}}}}};
  char out[8];
  BOOL used = 7;
  for (LPCCH defaultChar : {"?", static_cast<LPCCH>(nullptr)}) {
    SetLastError(kUntouched);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 8, defaultChar, defaultChar ? nullptr : &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(used, FALSE);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 8, nullptr, nullptr), 1);
}

TEST_F(CodePages, NullAndOverlappingBuffersAreRefused) {
  wchar_t wide[8] = {};
  char bytes[8] = "abc";
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, bytes, -1, nullptr, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, nullptr, -1, bytes, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"abc", -1, reinterpret_cast<char*>(wide), 8, nullptr, nullptr), 4);
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<char*>(wide), 4, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CodePages, EveryNamedPageRoundTrips) {
  for (UINT page : {437u, 850u, 866u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u,
                    1258u, 65001u}) {
    SCOPED_TRACE(page);
    char bytes[16];
    wchar_t wide[16];
    ASSERT_EQ(WideCharToMultiByte(page, 0, L"Az09~", -1, bytes, 16, nullptr, nullptr), 6);
    EXPECT_STREQ(bytes, "Az09~");
    ASSERT_EQ(MultiByteToWideChar(page, 0, bytes, -1, wide, 16), 6);
    EXPECT_STREQ(wide, L"Az09~");
  }
}

TEST_F(CodePages, GetAcpAndOemcpFollowTheMachine) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 850u);
  machine.Set("codepages", {{"acp", 932}, {"oemcp", 437}});
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(GetOEMCP(), 437u);
}

TEST_F(CodePages, ThreadsConvertAtTheSameTime) {
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&good, t] {
      UINT page = t % 2 ? 936 : 950;
      const char* expected = t % 2 ? "\xD6\xD0\xCE\xC4" : "\xA4\xA4\xA4\xE5";
      for (int i = 0; i < 500; ++i) {
        char out[8] = {};
        if (WideCharToMultiByte(page, 0, L"中文", -1, out, 8, nullptr, nullptr) == 5 && std::string(out) == expected)
          ++good[static_cast<size_t>(t)];
      }
    });
  for (auto& th : threads) th.join();
  for (int g : good) EXPECT_EQ(g, 500);
}

TEST_F(CodePages, FaultRulesFailOneCallEach) {
  qx::faults::Add({{"call", "WideCharToMultiByte"}, {"nth", 2}, {"error", 8}});
  qx::faults::Add({{"call", "MultiByteToWideChar"}, {"error", 14}});
  char out[8];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"ab", -1, nullptr, 0, nullptr, nullptr), 3);
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"ab", -1, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"ab", -1, out, 8, nullptr, nullptr), 3);
  wchar_t wide[8];
  for (int i = 0; i < 2; ++i) {
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_OUTOFMEMORY);
  }
  qx::faults::Clear();
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, wide, 8), 3);
}

TEST_F(CodePages, CaseMapping) {
  wchar_t wide[] = L"ÀÉÎ Straße ΣΑΣ Ж ǅ ｂ 𐐀";
  EXPECT_EQ(CharLowerW(wide), wide);
  EXPECT_STREQ(wide, L"àéî straße σασ ж ǆ ｂ 𐐨");
  CharUpperW(wide);
  EXPECT_STREQ(wide, L"ÀÉÎ STRAßE ΣΑΣ Ж Ǆ Ｂ 𐐀");  // simple mapping: ß has no single upper case
  // A value below 0x10000 is one character, answered as a pointer value.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(uintptr_t{L'é'}))), uintptr_t{L'É'});
  EXPECT_EQ(reinterpret_cast<uintptr_t>(CharLowerA(reinterpret_cast<LPSTR>(uintptr_t{0xC9}))), uintptr_t{0xE9});

  char ansi[] = "\xC9t\xE9 \xFF";  // "Été ÿ" in 1252; Ÿ is 9F there
  CharUpperA(ansi);
  EXPECT_STREQ(ansi, "\xC9T\xC9 \x9F");
  CharLowerA(ansi);
  EXPECT_STREQ(ansi, "\xE9t\xE9 \xFF");
}

TEST(CodePagesDoubleByte, CaseMappingLeavesTrailBytesAlone) {
  qx::test::TempMachine machine{{{"codepages", {{"acp", 950}, {"oemcp", 950}}}}};
  char big5[] =
      "\xA4\x41"
      "Ab\xA4\x61";  // 乙 and 兀 end in the bytes of "A" and "a"
  CharLowerA(big5);
  EXPECT_STREQ(big5,
               "\xA4\x41"
               "ab\xA4\x61");
  CharUpperA(big5);
  EXPECT_STREQ(big5,
               "\xA4\x41"
               "AB\xA4\x61");
}

TEST(RandS, GivesSecureValuesAndHonoursFaults) {
  unsigned int values[8];
  for (auto& v : values) ASSERT_EQ(rand_s(&v), 0);
  bool differ = false;
  for (auto v : values) differ |= v != values[0];
  EXPECT_TRUE(differ);
  EXPECT_EQ(rand_s(nullptr), EINVAL);
  qx::faults::Add({{"call", "rand_s"}, {"nth", 2}, {"error", EIO}});
  unsigned int v = 1;
  EXPECT_EQ(rand_s(&v), 0);
  EXPECT_EQ(rand_s(&v), EIO);
  EXPECT_EQ(v, 0u);
  qx::faults::Clear();
}

}  // namespace
