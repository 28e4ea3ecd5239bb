// qxdev main run: the program's start-up in qxdev's own process, on an installed machine.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "qx/testing.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

class QxdevMainRun : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = qx::test::RunTool("qxmachine", {"install", machine_.Root()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  qx::test::ToolResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"main", "run"});
    return qx::test::RunTool("qxdev", args, {"QX_MACHINE=" + machine_.Root()});
  }
  qx::test::TempMachine machine_;
};

TEST_F(QxdevMainRun, ReadyThenTheStepsThenTheLoopsCode) {
  // The text after the close is never read: nothing runs once the loop has ended.
  auto r = Run({"--tab", "2", "--text", "btn_navigation_toolbox", "--click", "btn_close", "--text", "btn_close"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.OutLines(), (std::vector<std::string>{"ready", "text btn_navigation_toolbox 装机应用", "end 0"}));
}

TEST_F(QxdevMainRun, RefusesWhatIsNoStep) {
  EXPECT_EQ(Run({"--tab", "3"}).exitCode, 2);
  EXPECT_EQ(Run({"--nothing"}).exitCode, 2);
}

}  // namespace
