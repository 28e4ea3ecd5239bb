#include <gtest/gtest.h>

#include "run_tool.h"
#include "shell_pipe.h"
#include "test_paths.h"

namespace {

using qx::test::QxdevPath;

TEST(QxdevJson, RewritesBuildsAndReads) {
  EXPECT_EQ(qx::test::ShellPipe(QxdevPath() + " json compact", R"({"b":[1,2],"a":"中","c":{"z":true,"y":null}})"),
            "{\"a\":\"中\",\"b\":[1,2],\"c\":{\"y\":null,\"z\":true}}\n");
  EXPECT_EQ(
      qx::test::ShellPipe(QxdevPath() + " json pretty | " + QxdevPath() + " json compact", R"({"b":[1,2],"a":"中"})"),
      "{\"a\":\"中\",\"b\":[1,2]}\n");
  int code = 0;
  std::string err = qx::test::ShellPipe(QxdevPath() + " json compact 2>&1", "{\"a\":", &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("Syntax error"), std::string::npos) << err;

  auto data = qx::test::RunTool("qxdev", {"json", "data", "b=2", "a=1", "B=3", "名=值"});
  EXPECT_EQ(data.exitCode, 0);
  EXPECT_EQ(data.out, "{\"B\":\"3\",\"a\":\"1\",\"b\":\"2\",\"名\":\"值\"}\n");
  auto obj = qx::test::RunTool("qxdev", {"json", "obj", R"({"code":200,"msg":"好"})", "msg"});
  EXPECT_EQ(obj.exitCode, 0);
  EXPECT_EQ(obj.out, "好\n");
  auto array = qx::test::RunTool("qxdev", {"json", "obj", "[1,2]", "msg"});
  EXPECT_EQ(array.exitCode, 1);
  EXPECT_EQ(array.err, "No Is ObjJson\n");
}

}  // namespace
