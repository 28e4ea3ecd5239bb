#include <gtest/gtest.h>

#include "qx/process.h"

namespace {

using Args = std::vector<std::wstring>;

struct CommandLineCase {
  const wchar_t* line;
  Args argv;
};

TEST(SplitCommandLine, FollowsTheRuntimeRules) {
  const CommandLineCase cases[] = {// The runtime documentation's rows.
                                   {LR"(p "a b c" d e)", {L"p", L"a b c", L"d", L"e"}},
                                   {LR"(p "ab\"c" "\\" d)", {L"p", LR"(ab"c)", LR"(\)", L"d"}},
                                   {LR"(p a\\\b d"e f"g h)", {L"p", LR"(a\\\b)", L"de fg", L"h"}},
                                   {LR"(p a\\\"b c d)", {L"p", LR"(a\"b)", L"c", L"d"}},
                                   {LR"(p a\\\\"b c" d e)", {L"p", LR"(a\\b c)", L"d", L"e"}},
                                   {LR"(p a"b"" c d)", {L"p", LR"(ab" c d)"}},
                                   // argv[0]: quotes toggle, backslashes stay, a leading blank leaves it empty.
                                   {LR"("C:\Program Files\x.exe" a)", {LR"(C:\Program Files\x.exe)", L"a"}},
                                   {LR"(C:\a\"b c"\x.exe z)", {LR"(C:\a\b c\x.exe)", L"z"}},
                                   {LR"(C:\a\\ z)", {LR"(C:\a\\)", L"z"}},
                                   {L"  /enum {id}", {L"", L"/enum", L"{id}"}},
                                   {L"", {L""}},
                                   // Blanks, tabs, trailing backslashes, unclosed quotes, empty arguments.
                                   {L"p\ta\t\tb  c  ", {L"p", L"a", L"b", L"c"}},
                                   {LR"(p a\\ b\)", {L"p", LR"(a\\)", LR"(b\)"}},
                                   {LR"(p "a b)", {L"p", L"a b"}},
                                   {LR"(p "a\" b)", {L"p", LR"(a" b)"}},
                                   {LR"(p "" x "")", {L"p", L"", L"x", L""}},
                                   {LR"(p a""b)", {L"p", L"ab"}},
                                   {LR"(p """)", {L"p", LR"(")"}},
                                   {LR"(p "a""b")", {L"p", LR"(a"b)"}},
                                   {L"p \"a\tb\"\tc", {L"p", L"a\tb", L"c"}}};
  for (const CommandLineCase& c : cases) EXPECT_EQ(qx::process::SplitCommandLine(c.line), c.argv) << c.line;
}

}  // namespace
