#include "OnlineRenew/OnlineRenewText.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "qx/faults.h"
#include "qx/machine.h"

namespace {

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

}  // namespace
