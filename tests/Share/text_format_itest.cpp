// qxdev text format: StrFormatW from the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx/machine.h"
#include "run_tool.h"

namespace {

struct Case {
  std::vector<std::string> args;
  int exitCode;
  std::string out;
};

TEST(QxdevTextFormat, FormatsThroughStrFormatW) {
  const std::vector<Case> cases = {
      {{"Err:%s,无法获取转换大小,%d", "s:Acsi2WideByte", "i:87"}, 0, "Err:Acsi2WideByte,无法获取转换大小,87\n"},
      {{"%I64d|%S|%08X", "I64:-9000000000", "S:abc", "u:48879"}, 0, "-9000000000|abc|0000BEEF\n"},
      {{"%S|%c|%.2f", "S:中文", "c:字", "f:2.5"}, 0, "中文|字|2.50\n"},
      {{"100%%"}, 0, "100%\n"},
      {{"%y"}, 1, ""},             // refused format: empty result
      {{"a%cb", "c:"}, 0, "a\n"},  // %c of 0 ends the text
      {{"%c", "c:"}, 1, ""},
      {{"%d", "x:1"}, 2, ""},    // unknown argument kind
      {{"%d", "i:12x"}, 2, ""},  // not a number
      {{"%d", "i:1", "i:2", "i:3", "i:4"}, 2, ""},
      // Each conversion is checked against its argument's kind, as the runtime reads it.
      {{"[%*d|%-*.*hs]", "i:4", "i:42", "i:-5", "i:2"}, 2, ""},  // one argument short
      {{"[%.*hs]", "u:2", "s:wide"}, 2, ""},                     // %hs reads a narrow text
      {{"%s", "i:5"}, 2, ""},
      {{"[%*d|%ls]", "i:4", "i:42", "s:wide"}, 0, "[  42|wide]\n"},
      {{"[%-*.*hs]", "i:-5", "i:2", "S:abc"}, 0, "[ab   ]\n"},
      {{"%I64x|%p|%lf", "I64:255", "I64:1", "f:0.5"}, 0, "ff|0000000000000001|0.500000\n"},
      {{"%llu%s", "I64:1", "i:2"}, 2, ""},
      {{"%C%%%n", "c:x"}, 1, ""},  // %n reads nothing: the runtime refuses it
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"text", "format"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = qx::test::RunTool("qxdev", args, {"QX_MACHINE=" + qx::machine::Root()});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

}  // namespace
