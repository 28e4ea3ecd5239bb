#include "StringHelper.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host_files.h"
#include "qx/faults.h"
#include "qx/machine.h"

namespace {

using Pieces = std::vector<std::wstring>;

struct FormatCase {
  const char* what;
  std::wstring got;
  std::wstring want;
};

TEST(StrFormat, WideFormsOfTheSystem) {
  const wchar_t* nullText = nullptr;
  const std::wstring long300(300, L'z');
  const std::vector<FormatCase> cases = {
      {"number and text", StrFormatW(L"%d-%s", 7, L"x"), L"7-x"},
      {"refused format", StrFormatW(L"%d%", 7), L""},
      {"longer than 260", StrFormatW(L"<%s>", long300.c_str()), L"<" + long300 + L">"},
      {"%c of 0 ends the text", StrFormatW(L"ab%ccd", 0), L"ab"},
      {"two unsigned 32-bit values", StrFormatW(L"%08X%08X", 0xBFEBFBFFu, 0x000306A9u), L"BFEBFBFF000306A9"},
      {"one unsigned", StrFormatW(L"错误码:%u", 4294967295u), L"错误码:4294967295"},
      {"two texts", StrFormatW(L"%s\\%s.log", L"logs", L"QXLog"), L"logs\\QXLog.log"},
      {"a pointer and a text", StrFormatW(L"%p %s", reinterpret_cast<void*>(0x10), L"x"), L"0000000000000010 x"},
      {"three unsigned", StrFormatW(L"%u.%u.%u", 10u, 0u, 19045u), L"10.0.19045"},
      {"one double", StrFormatW(L"%.1fGB", 3.95), L"4.0GB"},
      {"narrow text in a wide format", StrFormatW(L"%S", "\xD6\xD0\xCE\xC4"), L"中文"},
      {"null text", StrFormatW(L"[%s]", nullText), L"[(null)]"},
      {"null format", StrFormatW(static_cast<const wchar_t*>(nullptr)), L""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(StrFormat, NarrowFormsOfTheSystem) {
  EXPECT_EQ(StrFormatA("%u-%u|%s|%p|%u", 1u, 2u, "t", reinterpret_cast<void*>(0xff), 3u), "1-2|t|00000000000000FF|3");
  EXPECT_EQ(StrFormatA("%c:\\", 'D'), "D:\\");
  EXPECT_EQ(StrFormatA("%s%s%s", "a", "b", "c"), "abc");
  EXPECT_EQ(StrFormatA("%S", L"中"), "\xD6\xD0");  // through the ANSI page
  EXPECT_EQ(StrFormatA("%n", nullptr), "");
}

TEST(MessageBoxFmt, ShowsTheFormattedTextSystemModal) {
  MessageBoxFmt(nullptr, L"时间错误:%u", L"Tip", MB_ICONERROR, 42u);
  auto boxes = hostfs::JsonLines("out/messageboxes.jsonl");
  ASSERT_FALSE(boxes.empty());
  auto& box = boxes.back();
  EXPECT_EQ(box["text"], "时间错误:42");
  EXPECT_EQ(box["caption"], "Tip");
  EXPECT_EQ(box["type"], MB_ICONERROR | MB_SYSTEMMODAL);
}

TEST(Trim, EachPassTakesOnlyItsOwnCharacter) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"  x  ", L"x"}, {L"\tx ", L"x"}, {L" \t x", L" x"}, {L"x\r\n", L"x\r"},
      {L"    ", L""},   {L"", L""},      {L"a b", L"a b"},  {L"\n\r\t x", L"\r\t x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(TrimString(in), want) << '"' << in.size() << '"';
  EXPECT_EQ(TrimStringA("  ab \xD6\xD0  "), "ab \xD6\xD0");

  EXPECT_EQ(TrimChars(L"xxaxbxx", L"x"), L"axb");
  EXPECT_EQ(TrimChars(L"xyx", L"xy"), L"");
  EXPECT_EQ(TrimChars(L" a ", L""), L" a ");
  EXPECT_EQ(TrimChars(L"", L"x"), L"");
  EXPECT_EQ(TrimCharsA("--a--", "-"), "a");

  EXPECT_EQ(StrTrim(L" \t a b \r\n"), L"a b");
  EXPECT_EQ(StrTrim(L" \r\n\t"), L"");
  EXPECT_EQ(StrTrimA("\n x\t"), "x");
}

TEST(SplitString, KeepsInnerEmptyPiecesAndTrims) {
  struct Case {
    std::wstring text, delimiter;
    bool trim;
    Pieces want;
  };
  const std::vector<Case> cases = {
      {L"a&b& c", L"&", true, {L"a", L"b", L"c"}},
      {L"&a", L"&", true, {L"", L"a"}},
      {L"a&", L"&", true, {L"a"}},
      {L"a,,b", L",", false, {L"a", L"", L"b"}},
      {L"a,b,", L",", false, {L"a", L"b"}},
      {L"", L",", false, {}},
      {L"a b", L"", false, {L"a b"}},
      {L"C:\\dir\\file", L"\\", true, {L"C:", L"dir", L"file"}},
  };
  for (const auto& c : cases) {
    Pieces out;
    SplitString(c.text, c.delimiter, out, c.trim);
    EXPECT_EQ(out, c.want) << c.text.size();
  }
  Pieces kept = {L"old"};
  SplitString(L"x", L",", kept, false);
  EXPECT_EQ(kept, (Pieces{L"old", L"x"}));
}

TEST(Replace, AlwaysEnds) {
  struct Case {
    const char* what;
    std::wstring text, from, to, all, forward;
  };
  const std::vector<Case> cases = {
      {"brackets", L"f(x)(y)", L"(", L"[", L"f[x)[y)", L"f[x)[y)"},
      {"rescan shrinks", L"aaa", L"aa", L"a", L"a", L"aa"},
      {"empty searched text", L"abc", L"", L"x", L"abc", L"abc"},
      {"replacement holds the searched text", L"xax", L"x", L"xx", L"xxaxx", L"xxaxx"},
      {"replacement is the searched text", L"aa", L"a", L"a", L"aa", L"aa"},
      {"no occurrence", L"abc", L"z", L"y", L"abc", L"abc"},
      {"to empty", L"a-b-c", L"-", L"", L"abc", L"abc"},
  };
  for (const auto& c : cases) {
    std::wstring all = c.text, forward = c.text;
    ReplaceAll(all, c.from, c.to);
    ReplaceAllForward(forward, c.from, c.to);
    EXPECT_EQ(all, c.all) << c.what;
    EXPECT_EQ(forward, c.forward) << c.what;
  }
  EXPECT_EQ(ReplaceFirst(L"a-b-c", L"-", L"+"), L"a+b-c");
  EXPECT_EQ(ReplaceFirst(L"abc", L"", L"+"), L"abc");
  EXPECT_EQ(ReplaceFirst(L"", L"a", L"+"), L"");
  EXPECT_EQ(ReplaceFirst(L"abc", L"z", L"+"), L"abc");
}

TEST(Case, ChangesThroughTheWindowsAndRuntimeMappings) {
  EXPECT_EQ(ChangeCase(L"AbÇ", true), L"abç");
  EXPECT_EQ(ChangeCase(L"AbÇ", false), L"ABÇ");
  EXPECT_EQ(ChangeCase(std::wstring(L"ab\0cd", 5), false), L"AB");  // up to the first NUL
  EXPECT_EQ(ChangeCaseA("AbC", true), "abc");
  EXPECT_EQ(ChangeCaseA("AbC", false), "ABC");
  EXPECT_EQ(StrToLower(L"ABc"), L"abc");
  EXPECT_EQ(StrToUpper(L"abC"), L"ABC");
  EXPECT_EQ(StrToLowerA("AB\xC3"), "ab\xC3");
  EXPECT_EQ(StrToUpperA("ab"), "AB");
}

TEST(Compare, PrefixesEndsAndSimilarity) {
  EXPECT_TRUE(StrStartsWith(L"abc", L""));
  EXPECT_TRUE(StrStartsWith(L"abc", L"ab"));
  EXPECT_FALSE(StrStartsWith(L"abc", L"bc"));
  EXPECT_FALSE(StrStartsWith(L"ab", L"abc"));
  EXPECT_TRUE(StrStartsWithA("abc", "a"));

  EXPECT_TRUE(StrEndsWithAnyOf(L"ab", L"xb"));
  EXPECT_FALSE(StrEndsWithAnyOf(L"b", L"xb"));  // shorter than the set
  EXPECT_TRUE(StrEndsWithAnyOf(L"", L""));
  EXPECT_FALSE(StrEndsWithAnyOf(L"ab", L"xy"));
  EXPECT_TRUE(StrEndsWithAnyOfA("path\\", "\\/"));

  EXPECT_EQ(StrCommonPrefixLength(L"abcd", L"abxy"), 2u);
  EXPECT_EQ(StrCommonPrefixLength(L"ab", L"abc"), 2u);
  EXPECT_EQ(StrCommonPrefixLengthA("", "a"), 0u);

  EXPECT_DOUBLE_EQ(StrSimilarity(L"", L""), 1.0);
  EXPECT_DOUBLE_EQ(StrSimilarity(L"abc", L""), 0.0);
  EXPECT_DOUBLE_EQ(StrSimilarity(L"abc", L"abd"), 1.0 - 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(StrSimilarity(L"flaw", L"lawn"), 0.5);
  EXPECT_DOUBLE_EQ(StrSimilarityA("kitten", "sitting"), 1.0 - 3.0 / 7.0);
  EXPECT_DOUBLE_EQ(StrSimilarity(L"Abc", L"abc"), 1.0 - 1.0 / 3.0);  // case counts

  EXPECT_TRUE(HasBlankChar(L"a\tb"));
  EXPECT_TRUE(HasBlankChar(L"a\r"));
  EXPECT_FALSE(HasBlankChar(L"ab"));
}

TEST(StrSplit, NonEmptyPieces) {
  struct Case {
    std::wstring text, delimiter;
    Pieces want;
  };
  const std::vector<Case> cases = {
      {L"a,,b", L",", {L"a", L"b"}},
      {L",a,", L",", {L"a"}},
      {L"a::b::", L"::", {L"a", L"b"}},
      {L"", L",", {}},
      {L"abc", L"", {L"abc"}},  // empty delimiter: the text as one piece
      {L"", L"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(StrSplit(c.text, c.delimiter), c.want) << c.text.size();
  EXPECT_EQ(StrSplitA("x y", ""), std::vector<std::string>{"x y"});
  EXPECT_EQ(StrSplitA("x y", " "), (std::vector<std::string>{"x", "y"}));

  EXPECT_EQ(StrSplitLines(L"a\r\nb\r\n"), (Pieces{L"a", L"b"}));
  EXPECT_EQ(StrSplitLines(L"a\n\nb"), (Pieces{L"a", L"b"}));
  EXPECT_EQ(StrSplitLines(L"a\r\n\r\nb"), (Pieces{L"a", L"", L"b"}));
  EXPECT_EQ(StrSplitLinesA("x\r\n"), std::vector<std::string>{"x"});
}

TEST(SplitPath, NameAndFolder) {
  struct Case {
    std::wstring path;
    bool ok;
    std::wstring name;
  };
  const std::vector<Case> names = {
      {L"C:\\dir\\", true, L"dir"},
      {L"C:\\dir\\\\", false, L""},
      {L"file", false, L""},
      {L"C:\\a/b\\c", true, L"b\\c"},
      {L"", false, L""},
      {L"\\", false, L""},
      {L"C:\\a\\b.txt", true, L"b.txt"},
  };
  for (const auto& c : names) {
    std::wstring name = L"stale";
    EXPECT_EQ(SplitPathName(c.path, name), c.ok) << c.path.size();
    EXPECT_EQ(name, c.name) << c.path.size();
  }
  std::wstring dir = L"kept";
  EXPECT_TRUE(SplitPathDir(L"C:\\a\\b.txt", dir));
  EXPECT_EQ(dir, L"C:\\a\\");
  EXPECT_TRUE(SplitPathDir(L"C:\\dir\\", dir));
  EXPECT_EQ(dir, L"C:\\");
  dir = L"kept";
  EXPECT_FALSE(SplitPathDir(L"file", dir));
  EXPECT_EQ(dir, L"kept");
}

TEST(Random, LettersAndDigits) {
  std::wstring s = GetRandomString(32);
  ASSERT_EQ(s.size(), 32u);
  for (wchar_t c : s)
    EXPECT_TRUE((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'))
        << static_cast<int>(c);
  EXPECT_EQ(GetRandomString(0), L"");
  EXPECT_EQ(GetRandomStringA(8).size(), 8u);

  std::set<unsigned> seen;
  for (int i = 0; i < 200; ++i) {
    unsigned v = GetRandomNumber(3);
    EXPECT_LT(v, 3u);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST(Random, AFailingSourceGivesZero) {
  qx::faults::Add({{"call", "rand_s"}, {"error", 5}});
  EXPECT_EQ(GetRandomNumber(0), 0u);
  EXPECT_EQ(GetRandomString(4), L"AAAA");  // class 0, letter 0
  qx::faults::Clear();
}

}  // namespace
