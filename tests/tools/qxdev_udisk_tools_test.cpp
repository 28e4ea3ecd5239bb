// qxdev udisk extract and copy over the machine's drives: the runner's lines and its end, the
// bytes a copy reports, and the copies read back from the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "qx/testing.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using qx::test::RunProgram;
using qx::test::RunTool;

class QxdevUdiskTools : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 bits(57);
    big_.resize(1 << 20);
    for (char& c : big_) c = static_cast<char>(bits());
    fs::create_directories(C("tree/sub"));
    std::ofstream(C("tree/big.bin"), std::ios::binary) << big_;
    std::ofstream(C("tree/sub/small.txt"), std::ios::binary) << "small";
  }
  std::string C(const std::string& path) const { return machine_.Path("drives/C/" + path); }
  qx::test::ToolResult Qxdev(const std::vector<std::string>& args) {
    std::vector<std::string> all{"udisk"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool("qxdev", all, {"QX_MACHINE=" + machine_.Root()});
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  qx::test::TempMachine machine_;
  std::string big_;
};

TEST_F(QxdevUdiskTools, ExtractPrintsTheFiguresAndTheToolsEnd) {
  ASSERT_EQ(RunProgram("/usr/bin/7z", {"a", "-mx=0", C("pkg.7z"), C("tree/big.bin"), C("tree/sub")}).exitCode, 0);
  auto r = Qxdev({"extract", "C:\\pkg.7z", "C:\\out"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto lines = r.OutLines();
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[lines.size() - 2], "progress=100");
  EXPECT_EQ(lines.back(), "exit=0");
  EXPECT_EQ(Slurp(C("out/big.bin")), big_);
  EXPECT_EQ(Slurp(C("out/sub/small.txt")), "small");

  auto missing = Qxdev({"extract", "C:\\none.7z", "C:\\out2"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.OutLines().back(), "exit=2");
}

TEST_F(QxdevUdiskTools, CopyTellsTheBytesOfAFileAndOfAFolder) {
  auto file = Qxdev({"copy", "C:\\tree\\big.bin", "C:\\copy.bin"});
  ASSERT_EQ(file.exitCode, 0) << file.err;
  EXPECT_EQ(file.out, "copied=1048576\n");
  EXPECT_EQ(Slurp(C("copy.bin")), big_);

  auto folder = Qxdev({"copy", "C:\\tree", "C:\\main"});
  ASSERT_EQ(folder.exitCode, 0) << folder.err;
  EXPECT_EQ(folder.out, "copied=1048581\n");
  EXPECT_EQ(Slurp(C("main/big.bin")), big_);
  EXPECT_EQ(Slurp(C("main/sub/small.txt")), "small");

  auto missing = Qxdev({"copy", "C:\\none", "C:\\x"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("C:\\none is missing"), std::string::npos) << missing.err;
}

}  // namespace
