#include "TextUtility.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "md5sum.h"
#include "qx/faults.h"
#include "qx/machine.h"
#include "qx/testing.h"

namespace {

// What `base64 -w0` prints for the bytes.
std::string HostBase64(const std::string& bytes) {
  std::string path = std::filesystem::temp_directory_path().string() + "/qx-base64-" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << bytes;
  std::string out;
  if (FILE* pipe = popen(("base64 -w0 " + path).c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  std::filesystem::remove(path);
  return out;
}

TEST(TextUtility, TrimRunsOneCharacterKindAfterTheOther) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"a\r\n", L"a\r"}, {L"a\n ", L"a"},        {L" \t\r\n", L""}, {L" \ta", L"a"},
      {L"", L""},         {L"\ta b \t", L"a b "}, {L"\n a", L" a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Utility::Trim(in), out);
}

TEST(TextUtility, TrimChars) {
  EXPECT_EQ(Utility::TrimChars(L"xxaxbxx", L"x"), L"axb");
  EXPECT_EQ(Utility::TrimChars(L"xyxy", L"yx"), L"");
  EXPECT_EQ(Utility::TrimChars(L" a ", L""), L" a ");
  EXPECT_EQ(Utility::TrimChars(L"", L"x"), L"");
}

TEST(WideToAnsiString, ConvertsTheViewInTheAnsiPage) {
  ASSERT_EQ(GetACP(), 936u);
  EXPECT_EQ(WideToAnsiString(L"中文abc"),
            "\xD6\xD0\xCE\xC4"
            "abc");
  EXPECT_EQ(WideToAnsiString(L""), "");
  EXPECT_EQ(WideToAnsiString(std::wstring_view(L"ab\0cd", 5)), "ab");  // up to the first NUL
  std::wstring longer = L"X:\\Windows\\System32";
  EXPECT_EQ(WideToAnsiString(std::wstring_view(longer).substr(0, 2)), "X:");  // unterminated view
  EXPECT_EQ(WideToAnsiString(L"\u0E01"), "?");                                // not in the page
  EXPECT_EQ(WideToAnsi(std::wstring_view(longer).substr(0, 2)), "X:");
}

TEST(WideToAnsiString, FollowsTheMachinesAnsiPage) {
  qx::machine::SetProcessCodePages(1252, 850);
  EXPECT_EQ(WideToAnsiString(L"é"), "\xE9");
  qx::machine::SetProcessCodePages(0, 0);
  EXPECT_EQ(WideToAnsiString(L"é"), "\xA8\xA6");
}

TEST(WideToAnsiString, AFailedConversionGivesTheEmptyText) {
  qx::faults::Add({{"call", "WideCharToMultiByte"}, {"nth", 1}, {"error", 8}});
  EXPECT_EQ(WideToAnsiString(L"abc"), "");
  qx::faults::Clear();
  qx::faults::Add({{"call", "WideCharToMultiByte"}, {"nth", 2}, {"error", 8}});
  EXPECT_EQ(WideToAnsiString(L"abc"), "");
  qx::faults::Clear();
  EXPECT_EQ(WideToAnsiString(L"abc"), "abc");
}

TEST(TextUtility, ConversionsReadAnsiWriteOemAndNameTheirFailure) {
  qx::test::TempMachine machine;
  qx::machine::SetProcessCodePages(1252, 850);
  std::wstring wide;
  std::string narrow;
  EXPECT_TRUE(Utility::Acsi2WideByte("caf\xE9", wide));
  EXPECT_EQ(wide, L"café");
  EXPECT_TRUE(Utility::WideByte2Acsi(L"café", narrow));
  EXPECT_EQ(narrow, "caf\x82");  // OEM 850
  EXPECT_EQ(Utility::TrimA("\t\xE9\n"), "\x82");
  EXPECT_EQ(Utility::TrimCharsA("xx\xE9x", "x"), "\x82");
  qx::machine::SetProcessCodePages(0, 0);

  struct Case {
    const char* what;
    const char* call;
    int nth;
    std::wstring error;
  } cases[] = {
      {"size", "MultiByteToWideChar", 1, L"Err:Utility::Acsi2WideByte,无法获取转换大小,8"},
      {"conversion", "MultiByteToWideChar", 2, L"Err:Utility::Acsi2WideByte,转换长度不一致,0!=4,8"},
      {"size", "WideCharToMultiByte", 1, L"Err:Utility::WideByte2Acsi,无法获取转换大小,8"},
      {"conversion", "WideCharToMultiByte", 2, L"Err:Utility::WideByte2Acsi,转换长度不一致,0!=4,8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + c.what);
    qx::faults::Add({{"call", c.call}, {"nth", c.nth}, {"error", 8}});
    std::wstring error = L"untouched";
    wide = L"kept";
    narrow = "kept";
    bool ok = std::string(c.call) == "MultiByteToWideChar" ? Utility::Acsi2WideByte("abc", wide, &error)
                                                           : Utility::WideByte2Acsi(L"abc", narrow, &error);
    qx::faults::Clear();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(wide, L"kept");
    EXPECT_EQ(narrow, "kept");
  }
  qx::faults::Add({{"call", "MultiByteToWideChar"}, {"nth", 1}, {"error", 8}});
  EXPECT_EQ(Utility::Acsi2WideByteValue("abc"), L"");
  qx::faults::Clear();
}

TEST(TextUtility, LowerCaseByTheCRuntime) {
  EXPECT_EQ(Utility::ToLowerA("Windows 10 PRO.LNK"), "windows 10 pro.lnk");
  EXPECT_EQ(Utility::ToLowerW(L"Windows 10 PRO.LNK"), L"windows 10 pro.lnk");
}

TEST(TextUtility, GuidTexts) {
  qx::test::TempMachine machine;
  std::wstring pe = Utility::NewGuidString(L"%08X-%04X-%04X-%04X-%012llX");
  EXPECT_TRUE(std::regex_match(pe, std::wregex(L"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << std::string(pe.begin(), pe.end());
  EXPECT_NE(Utility::NewGuidString(L"%08X-%04X-%04X-%04X-%012llX"), pe);
  std::wstring braced = Utility::NewGuidBraced();
  EXPECT_TRUE(
      std::regex_match(braced, std::wregex(L"\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[0-9A-F]{4}-[0-9A-F]{12}\\}")));
  EXPECT_TRUE(Utility::IsBracedGuid(braced));
  EXPECT_FALSE(Utility::IsBracedGuid(braced.substr(1, 36)));
  EXPECT_FALSE(Utility::IsBracedGuid(L"(" + braced.substr(1)));
  qx::faults::Add({{"call", "UuidCreate"}, {"error", 1739}});
  EXPECT_EQ(Utility::NewGuidString(L"%08X"), L"");
  EXPECT_EQ(Utility::NewGuidBraced(), L"{00000000-0000-0000-0000-000000000000}") << "the failure is not looked at";
  qx::faults::Clear();
}

TEST(TextUtility, ReplaceAllScansOnAfterEachReplacement) {
  struct Case {
    const char* what;
    std::string text, find, replacement, expected;
  } cases[] = {
      {"four blanks to two", "a    b", "  ", " ", "a  b"},
      {"a replacement holding the text", "aa", "a", "aa", "aaaa"},
      {"an empty find", "abc", "", "x", "abc"},
      {"case counts", "Intel(R) intel", "intel", "X", "Intel(R) X"},
      {"to nothing", "(R)(TM)", "(R)", "", "(TM)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.text;
    Utility::ReplaceAll(text, c.find, c.replacement);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(TextUtility, Md5TextsMatchMd5sum) {
  std::mt19937 random(7);
  for (size_t size : {0, 1, 55, 56, 64, 1000}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::string expected = qx::test::Md5sumOf(bytes);
    for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Utility::GetStrMD5(bytes), expected);
  }
  EXPECT_EQ(Utility::GetStrMD5(""), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Base64, EncodesAsTheHostToolAndDecodesBack) {
  qx::test::TempMachine machine;
  std::mt19937 random(11);
  for (size_t size : {0, 1, 2, 3, 4, 47, 48, 49, 100000}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::string text = Base64::EncodeA(bytes);
    EXPECT_EQ(text, HostBase64(bytes));
    EXPECT_EQ(Base64::DecodeA(text), bytes);
  }
  EXPECT_EQ(Base64::DecodeA("YW Jj\r\nZA=="), "abcd");  // blanks skipped
  for (const char* bad : {"YW$j", "YWJjZ", "YQ==YQ==", "=YWJ"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Base64::DecodeA(bad), "");
  }
}

TEST(Base64, WideTextsGoAsUtf16) {
  qx::test::TempMachine machine;
  EXPECT_EQ(Base64::EncodeW(L"A"), L"QQA=");
  EXPECT_EQ(Base64::EncodeW(L"中"), L"LU4=");
  for (const wchar_t* text : {L"", L"PE 配置 {\"a\":1}", L"\U0001F600 x"}) {
    EXPECT_EQ(Base64::DecodeW(Base64::EncodeW(text)), text);
  }
  EXPECT_EQ(Base64::DecodeW(L"QQA=\u4E2D"), L"");
}

}  // namespace
