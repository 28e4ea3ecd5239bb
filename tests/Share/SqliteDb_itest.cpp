#include <gtest/gtest.h>

#include "qx/machine.h"
#include "run_tool.h"
#include "shell_pipe.h"

namespace {

TEST(QxdevSqlite, DemoWritesTheSameRowsEveryRun) {
  const std::string expected =
      "open: true\nexec: 0\ninsert 1 alpha: step 0, changes 1\ninsert 2 beta: step 0, changes 1\n"
      "replace 1 gamma: step 0, changes 1\nupdate 9: step 0, changes 0\nselect: 2 rows\n1|gamma\n2|beta\n";
  for (int run = 0; run < 2; ++run) {
    auto r = qx::test::RunTool("qxdev", {"sqlite", "demo", "C:\\ProgramData\\demo.db"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
  std::string file = qx::machine::Root() + "/drives/C/ProgramData/demo.db";
  EXPECT_EQ(qx::test::ShellPipe("sqlite3 " + qx::test::Quote(file) + " 'SELECT id, name FROM tasks ORDER BY id'"),
            "1|gamma\n2|beta\n");

  auto refused = qx::test::RunTool("qxdev", {"sqlite", "demo", "\\\\server\\share\\demo.db"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "open: false\n");
}

}  // namespace
