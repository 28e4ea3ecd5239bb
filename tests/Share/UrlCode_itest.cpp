#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

TEST(QxdevUrl, EncodesAndDecodes) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"encode", "path/\xE6\x96\x87\xE4\xBB\xB6 name.zip?x=1"}, "path/%E6%96%87%E4%BB%B6%20name.zip?x=1\n"},
      {{"encode", "a%2Bb"}, "a%20b\n"},
      {{"encode", "--plain", "x/y?a=1&b=%41"}, "x%2Fy%3Fa%3D1%26b%3D%2541\n"},
      {{"decode", "%41%2f%20%7e"}, "%41%2f ~\n"},
  };
  for (const auto& c : cases) {
    auto r = qx::test::RunTool("qxdev", [&] {
      std::vector<std::string> a{"url"};
      a.insert(a.end(), c.args.begin(), c.args.end());
      return a;
    }());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(qx::test::RunTool("qxdev", {"url", "encode"}).exitCode, 2);
}

}  // namespace
