// qxdev online apply|pe: the percentages a run prints, its result line and exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "qx/environment.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

TEST(QxDevOnlinePe, PercentLinesThenTheResult) {
  qx::test::TempMachine machine;
  std::string error;
  ASSERT_TRUE(
      qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", qx::environment::SystemDirectory(), {}, &error))
      << error;
  std::filesystem::create_directories(machine.Path("src/Windows"));
  std::ofstream(machine.Path("src/Windows/win.ini")) << "[fonts]\r\n";
  ASSERT_EQ(qx::test::RunProgram("/usr/bin/wimlib-imagex",
                                 {"capture", machine.Path("src"), machine.Path("drives/C/img.wim"), "Win"})
                .exitCode,
            0);
  const std::vector<std::string> env = {"QX_MACHINE=" + machine.Root()};

  auto applied = qx::test::RunTool("qxdev", {"online", "apply", "wimlib", "C:\\img.wim", "1", "C:\\t"}, env);
  EXPECT_EQ(applied.exitCode, 0) << applied.err;
  auto lines = applied.OutLines();
  ASSERT_GE(lines.size(), 2u) << applied.out;
  EXPECT_EQ(lines[lines.size() - 2], "100%");
  EXPECT_EQ(lines.back(), "result 0");
  for (size_t i = 0; i + 2 < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], std::regex("\\d\\d?%")));
  EXPECT_TRUE(std::filesystem::exists(machine.Path("drives/C/t/Windows/win.ini")));

  auto failed = qx::test::RunTool("qxdev", {"online", "apply", "dism", "C:\\img.wim", "7", "C:\\t"}, env);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.OutLines().back(), "result 87");

  // The PE's own system folder is on X:, which this machine lacks.
  auto missing = qx::test::RunTool("qxdev", {"online", "pe", "reboot"}, env);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.OutLines().back(), "result 0");

  ASSERT_TRUE(qx::toolsinstall::RemoveModule(L"C:\\Windows\\System32\\wimlib-imagex.exe", &error)) << error;
  auto none = qx::test::RunTool("qxdev", {"online", "apply", "wimlib", "C:\\img.wim", "1", "C:\\t"}, env);
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "找不到wimlib-imagex.exe\n");
}

}  // namespace
