#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "run_tool.h"

namespace {

using qx::test::RunTool;

// md5sum's digest of the bytes (the real tool, through a file).
std::string Md5sum(const std::string& bytes) {
  std::string path = std::filesystem::temp_directory_path() / "qxdev-run-md5.bin";
  std::ofstream(path, std::ios::binary) << bytes;
  FILE* p = popen(("md5sum " + path).c_str(), "r");
  char line[128] = {};
  EXPECT_TRUE(p && std::fgets(line, sizeof line, p));
  pclose(p);
  std::filesystem::remove(path);
  return std::string(line).substr(0, 32);
}

TEST(QxdevRun, PrintsEveryByteThenTheExitCode) {
  auto direct = RunTool("qx-testchild", {"--bytes", "1000000"});
  ASSERT_EQ(direct.exitCode, 0);
  auto run = RunTool("qxdev", {"run", "qx-testchild --bytes 1000000"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_GE(run.out.size(), 1000000u);
  EXPECT_EQ(Md5sum(run.out.substr(0, 1000000)), Md5sum(direct.out));
  EXPECT_EQ(run.out.substr(1000000), "exit=0\n");
}

TEST(QxdevRun, Demonstration) {
  struct Row {
    std::vector<std::string> args;
    int exit;
    std::string out, err;
  } rows[] = {
      {{"run", "--summary", "qx-testchild --bytes 1000000 --exit 3"}, 0, "bytes=1000000 exit=3\n", ""},
      {{"run", "--summary", "qx-testchild --bytes 1000000 --quick-exit --exit 3221225477"},
       0,
       "bytes=1000000 exit=3221225477\n",
       ""},
      {{"run", "qx-testchild --bytes 128"},
       0,
       "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-\n"
       "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-\nexit=0\n",
       ""},
      {{"run", "--input", "hello", "qx-testchild --echo-stdin"}, 0, "hello\r\n\r\nexit=0\n", ""},
      {{"run", "qx-testchild --raw 41"}, 0, "A\nexit=0\n", ""},
      {{"run", "no-such-program"}, 1, "", "start failed: error 2\n"},
      {{"run"}, 2, "", ""},
  };
  for (const Row& r : rows) {
    auto got = RunTool("qxdev", r.args);
    EXPECT_EQ(got.exitCode, r.exit) << r.args.back();
    EXPECT_EQ(got.out, r.out) << r.args.back();
    if (r.exit != 2) {
      EXPECT_EQ(got.err, r.err) << r.args.back();
    }
  }
}

}  // namespace
