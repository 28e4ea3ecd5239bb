// qxdev ui: the dispatcher and send walk-throughs print their steps in order.
#include <gtest/gtest.h>

#include "qx/testing.h"
#include "run_tool.h"

namespace {

TEST(QxdevUi, Demonstrations) {
  qx::test::TempMachine machine;
  const std::string env = "QX_MACHINE=" + machine.Root();
  auto r = qx::test::RunTool("qxdev", {"ui", "dispatch-demo"}, {env});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "task 3 7 thread=ui\ntask 1 9 thread=ui\ntask 3 10 thread=ui\ntask 2 8 thread=ui\n"
            "task 1 4 thread=ui\ntask 1 6 thread=ui\ntask 2 5 thread=ui\ndone\n");
  r = qx::test::RunTool("qxdev", {"ui", "send-demo"}, {env});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "nested loop entered (depth 2)\nserved WM_APP+1 on the ui thread in loop depth 2\nsend returned 42\n"
            "nested loop left\nwindow destroyed\nsend to destroyed window returned 0 at once (error 1400)\n"
            "WM_QUIT posted to a window ended the loop\ndone\n");
  EXPECT_EQ(qx::test::RunTool("qxdev", {"ui", "nothing"}, {env}).exitCode, 2);
}

}  // namespace
