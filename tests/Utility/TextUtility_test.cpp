#include "TextUtility.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
