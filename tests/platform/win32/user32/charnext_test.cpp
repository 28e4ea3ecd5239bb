// Stepping through text by code points.
#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(CharNextTest, CharNextAndPrevStepOneCodePoint) {
  const wchar_t text[] = L"a中🙂";
  EXPECT_EQ(CharNextW(text), text + 1);
  EXPECT_EQ(CharNextW(text + 2), text + 3) << "a code point beyond the BMP is one unit";
  EXPECT_EQ(CharNextW(text + 3), text + 3) << "the terminator stays";
  EXPECT_EQ(CharPrevW(text, text + 3), text + 2);
  EXPECT_EQ(CharPrevW(text, text), text);
}

}  // namespace
