// qxdev main run: the program's start-up in qxdev's own process, on an installed machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "qx/testing.h"
#include "qxdev_child.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

using Lines = std::vector<std::string>;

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

// Without a step that closes it, the window closes once the steps are done; a failed step closes
// it at once, with its code.
TEST_F(QxdevMainRun, TheWindowClosesOnceTheStepsAreDoneOrOneFails) {
  const std::string png = machine_.Path("toolbox.png");
  auto r = Run({"--tab", "2", "--advance", "500", "--shot", png});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.OutLines(), (Lines{"ready", "shot " + png + " 1020x670", "end 0"}));
  EXPECT_TRUE(std::filesystem::is_regular_file(png));

  r = Run({"--tab", "2", "--click", "btn_nowhere", "--text", "btn_navigation_toolbox"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.OutLines(), (Lines{"ready", "end 1"}));
}

// A first start, whether a desktop runs or not (the run then makes the one start-up waits for):
// the steps run at the result dialog, which a screen shot shows, and the window closes after them.
TEST_F(QxdevMainRun, AFirstStartRunsTheStepsAtItsResultDialog) {
  for (bool desktopRuns : {false, true}) {
    SCOPED_TRACE(desktopRuns ? "qx-desktop runs" : "no desktop");
    std::optional<qx::test::QxdevChild> desktop;
    if (desktopRuns) {
      desktop.emplace("qx-desktop", Lines{});
      ASSERT_EQ(desktop->Line(), "desktop ready");
    }
    const std::string png = machine_.Path("first.png");
    std::filesystem::remove(png);
    auto r = Run({"--flag", "/success", "--enabled", "btn_ok", "--screen", png});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The firewall rules' netsh runs print to the same output.
    Lines lines = r.OutLines();
    std::erase_if(lines, [](const std::string& line) { return line.empty() || line == "Ok."; });
    EXPECT_EQ(lines, (Lines{"ready", "enabled btn_ok 1", "screen " + png + " 1920x1080", "end 0"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(png));
  }
}

TEST_F(QxdevMainRun, RefusesWhatIsNoStep) {
  EXPECT_EQ(Run({"--tab", "3"}).exitCode, 2);
  EXPECT_EQ(Run({"--nothing"}).exitCode, 2);
}

}  // namespace
