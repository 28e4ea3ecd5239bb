// qxdev sys perf prints the performance monitor's refreshes on the process clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace fs = std::filesystem;
using qx::test::RunTool;

namespace sysperftest {

class QxdevPerf : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qxperf-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    auto r = RunTool("qxmachine", {"init", Dir()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Dir() const { return dir_.string(); }
  void Set(const std::string& key, const std::string& value) {
    auto r = RunTool("qxmachine", {"set", Dir(), key, value});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  qx::test::ToolResult Perf(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"sys", "perf"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool("qxdev", all, {"QX_MACHINE=" + Dir()});
  }
  fs::path dir_;
};

// The key=value pairs of a refresh line.
std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream in(line);
  for (std::string pair; in >> pair;) {
    size_t eq = pair.find('=');
    if (eq != std::string::npos) fields[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return fields;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(QxdevPerf, PinnedRefreshesAdvanceAManualClock) {
  Set("clock", R"({"mode": "manual"})");
  Set("perf", R"({"cpu": 37.5, "disk_read": 2097152, "disk_write": 524288})");
  Set("memory", R"({"total": 8589934592, "available": 4294967296})");
  auto r = RunTool("qxmachine", {"gpu", "add", Dir(), "--vendor", "nvidia", "--temperature", "61", "--nvsmi"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Perf({"--count", "2", "--interval", "4000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "init true");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("instances [0-9]+ chosen [0-9]+"))) << lines[1];
  for (size_t i = 2; i < 4; ++i) {
    auto f = Fields(lines[i]);
    EXPECT_EQ(f["cpu"], "37.5");
    EXPECT_EQ(f["mem_total"], "8589934592");
    EXPECT_EQ(f["mem_used"], "4294967296");
    EXPECT_EQ(f["mem_load"], "50.0");
    EXPECT_EQ(f["disk_r"], "2097152");
    EXPECT_EQ(f["disk_w"], "524288");
    EXPECT_EQ(f["gpu"], "0.0");
    EXPECT_EQ(f["temp"], "61.0");
  }
}

TEST_F(QxdevPerf, LiveRefreshesReportTheHostsMemory) {
  auto r = Perf({"--count", "1", "--interval", "50"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "init true");
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  unsigned long long kib = 0;
  meminfo >> key >> kib;
  ASSERT_EQ(key, "MemTotal:");
  EXPECT_EQ(Fields(lines[2])["mem_total"], std::to_string(kib * 1024));
}

TEST_F(QxdevPerf, SysPerfRefusesItsOptionsWithoutValues) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--count", "0"}, {"--interval", "x"}, {"--count"}, {"--every", "5"}}) {
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(Perf(args).exitCode, 2);
  }
}

}  // namespace sysperftest
