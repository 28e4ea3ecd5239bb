#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

TEST(QxdevCmdline, ParsesAndBuilds) {
  auto parsed = qx::test::RunTool(
      "qxdev", {"cmdline", "parse", R"(C:\QX.exe /PPID=42 /inipath="C:\Program Files\a.ini" /verinfo ="1.0")"});
  EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
  EXPECT_EQ(
      parsed.out,
      "/inipath\t\"C:\\Program Files\\a.ini\"\tC:\\Program Files\\a.ini\n/ppid\t42\t42\n/verinfo\t\"1.0\"\t1.0\n");
  auto built =
      qx::test::RunTool("qxdev", {"cmdline", "build", "/verinfo=1.0", "/appfile=\"C:\\a b\\x.exe\"", "/ppid=42"});
  EXPECT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(built.out, "/appfile=\"C:\\a b\\x.exe\" /ppid=\"42\" /verinfo=\"1.0\"\n");
  auto failed = qx::test::RunTool("qxdev", {"cmdline", "parse", "C:\\QX.exe /success"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err, "Err:无法解析命令行参数\r\nC:\\QX.exe /success\n");
  EXPECT_EQ(qx::test::RunTool("qxdev", {"cmdline", "build", "novalue"}).exitCode, 2);
}

}  // namespace
