#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <string>

#include "untouched.h"

namespace {

using qx::test::kUntouched;

constexpr DWORD kOneLine = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;

TEST(CryptBinaryToString, SizeThenTextInBothWidths) {
  const BYTE data[] = {'a', 'b', 'c', 'd'};
  DWORD size = 0;
  ASSERT_TRUE(CryptBinaryToStringA(data, 4, kOneLine, nullptr, &size));
  EXPECT_EQ(size, 9u);  // "YWJjZA==" and its NUL
  char text[16];
  std::memset(text, 'x', sizeof text);
  DWORD small = 8;
  SetLastError(kUntouched);
  EXPECT_FALSE(CryptBinaryToStringA(data, 4, kOneLine, text, &small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  ASSERT_TRUE(CryptBinaryToStringA(data, 4, kOneLine, text, &size));
  EXPECT_EQ(size, 8u);
  EXPECT_STREQ(text, "YWJjZA==");
  EXPECT_EQ(text[9], 'x');

  wchar_t wide[16];
  size = 16;
  ASSERT_TRUE(CryptBinaryToStringW(data, 3, kOneLine, wide, &size));
  EXPECT_EQ(std::wstring(wide, size), L"YWJj");
}

TEST(CryptBinaryToString, LinesOf64WithoutNoCrLf) {
  std::string bytes(100, 'z');
  DWORD size = 0;
  ASSERT_TRUE(
      CryptBinaryToStringA(reinterpret_cast<const BYTE*>(bytes.data()), 100, CRYPT_STRING_BASE64, nullptr, &size));
  std::string text(size, '\0');
  ASSERT_TRUE(
      CryptBinaryToStringA(reinterpret_cast<const BYTE*>(bytes.data()), 100, CRYPT_STRING_BASE64, text.data(), &size));
  text.resize(size);
  ASSERT_EQ(text.size(), 136u + 3 * 2);  // 64, 64 and 8 characters, each line ended
  EXPECT_EQ(text.substr(64, 2), "\r\n");
  EXPECT_EQ(text.substr(130, 2), "\r\n");
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  SetLastError(kUntouched);
  EXPECT_FALSE(CryptBinaryToStringA(reinterpret_cast<const BYTE*>(bytes.data()), 1, 4 /* hex */, nullptr, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CryptStringToBinary, SkipsBlanksAndRefusesForeignCharacters) {
  struct Case {
    const char* what;
    const char* text;
    DWORD error;
    std::string bytes;
  } cases[] = {
      {"padded", "YWJjZA==", 0, "abcd"},
      {"blanks and line ends", " YWJj\r\n\tZA==\r\n", 0, "abcd"},
      {"unpadded", "YWJjZA", 0, "abcd"},
      {"empty", "", 0, ""},
      {"foreign character", "YW*jZA==", ERROR_INVALID_DATA, ""},
      {"one digit too many", "YWJjZ", ERROR_INVALID_DATA, ""},
      {"data after the padding", "YQ==YQ==", ERROR_INVALID_DATA, ""},
      {"padding alone", "====", ERROR_INVALID_DATA, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(kUntouched);
    DWORD size = kUntouched, skip = kUntouched, flags = kUntouched;
    BOOL ok = CryptStringToBinaryA(c.text, 0, CRYPT_STRING_BASE64, nullptr, &size, &skip, &flags);
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(size, c.bytes.size());
    BYTE out[16];
    std::memset(out, 0xCC, sizeof out);
    ASSERT_TRUE(CryptStringToBinaryA(c.text, 0, CRYPT_STRING_BASE64, out, &size, &skip, &flags));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), c.bytes);
    EXPECT_EQ(out[size], 0xCC);
    EXPECT_EQ(skip, 0u);
    EXPECT_EQ(flags, static_cast<DWORD>(CRYPT_STRING_BASE64));
  }
}

TEST(CryptStringToBinary, ShortBuffersAndWideTexts) {
  BYTE out[4];
  DWORD size = 3;
  SetLastError(kUntouched);
  EXPECT_FALSE(CryptStringToBinaryA("YWJjZA==", 0, CRYPT_STRING_BASE64, out, &size, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 4u);
  size = 4;
  ASSERT_TRUE(CryptStringToBinaryW(L"YWJjZA==", 4, CRYPT_STRING_BASE64, out, &size, nullptr, nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), "abc");  // four characters only
  EXPECT_FALSE(CryptStringToBinaryW(L"YWJj\u4E2D", 0, CRYPT_STRING_BASE64, out, &size, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

}  // namespace
