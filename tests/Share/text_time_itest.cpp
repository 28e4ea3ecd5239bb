#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "qx/testing.h"
#include "run_tool.h"

namespace {

using qx::test::RunTool;

TEST(QxdevText, StampFollowsTheMachineClockAndZone) {
  qx::test::TempMachine m;
  const std::string dir = m.Path("demo");
  const std::string env = "QX_MACHINE=" + dir;
  ASSERT_EQ(RunTool("qxmachine", {"init", dir}).exitCode, 0);
  ASSERT_EQ(RunTool("qxmachine", {"set", dir, "timezone", "Asia/Shanghai"}).exitCode, 0);
  ASSERT_EQ(RunTool("qxmachine", {"set", dir, "clock.mode", "manual"}).exitCode, 0);
  ASSERT_EQ(RunTool("qxmachine", {"set", dir, "clock.now", "2024-03-04T23:08:09.010Z"}).exitCode, 0);
  auto stamp = RunTool("qxdev", {"text", "stamp"}, {env});
  EXPECT_EQ(stamp.exitCode, 0) << stamp.err;
  EXPECT_EQ(stamp.out, "20240305#07-08-09.010\n20240305#07-08-09\n");

  ASSERT_EQ(RunTool("qxmachine", {"set", dir, "clock", "null"}).exitCode, 0);
  auto real = RunTool("qxdev", {"text", "stamp"}, {env});
  EXPECT_EQ(real.exitCode, 0) << real.err;
  EXPECT_TRUE(std::regex_match(real.out, std::regex(R"(\d{8}#\d\d-\d\d-\d\d\.\d{3}\n\d{8}#\d\d-\d\d-\d\d\n)")))
      << real.out;
  EXPECT_NE(real.out.substr(0, 8), "20240305");
}

TEST(QxdevText, ByteSize) {
  const std::pair<const char*, const char*> cases[] = {
      {"5000000000", "4.66GB\n"}, {"1024", "1024.00B\n"}, {"18446744073709551615", "16777216.00TB\n"}};
  for (auto [bytes, text] : cases) {
    auto r = RunTool("qxdev", {"text", "bytesize", bytes});
    EXPECT_EQ(r.exitCode, 0) << bytes;
    EXPECT_EQ(r.out, text) << bytes;
  }
  for (const char* bad : {"", "-1", "12kb", "18446744073709551616"})
    EXPECT_EQ(RunTool("qxdev", {"text", "bytesize", bad}).exitCode, 2) << bad;
  EXPECT_EQ(RunTool("qxdev", {"text", "stamp", "extra"}).exitCode, 2);
}

TEST(Qxmachine, RefusesUnknownZonesAndBadClockTimes) {
  qx::test::TempMachine m;
  auto show = [&] { return RunTool("qxmachine", {"show", m.Root()}).out; };
  const std::string before = show();
  const std::pair<const char*, const char*> refused[] = {
      {"timezone", "Mars/Base"},      {"timezone", "../../etc/passwd"},
      {"timezone", "/etc/localtime"}, {"clock.now", "2024-13-01T00:00:00Z"},
      {"clock.now", "yesterday"},     {"clock.mode", "fast"},
      {"clock.factor", "0"}};
  for (auto [key, value] : refused) {
    auto r = RunTool("qxmachine", {"set", m.Root(), key, value});
    EXPECT_EQ(r.exitCode, 2) << key << " " << value;
    EXPECT_FALSE(r.err.empty()) << key << " " << value;
  }
  EXPECT_EQ(show(), before);
  EXPECT_EQ(RunTool("qxmachine", {"set", m.Root(), "timezone", "Europe/Berlin"}).exitCode, 0);
  EXPECT_EQ(RunTool("qxmachine", {"set", m.Root(), "clock.now", "2024-03-05T07:08:09"}).exitCode, 0);
}

}  // namespace
