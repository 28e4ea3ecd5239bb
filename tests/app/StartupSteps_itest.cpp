// The start-up steps that start programs, against the tool stand-ins in the machine's System32.
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FileUtility.h"
#include "StartupSteps.h"
#include "host_files.h"
#include "qx/environment.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "qx/utf8.h"
#include "test_paths.h"

namespace {

using qx::machine::Json;

// The netsh runs the machine recorded.
std::vector<Json> NetshRuns() {
  std::vector<Json> runs;
  for (const Json& line : hostfs::JsonLines("out/tools.jsonl"))
    if (line.value("tool", "") == "netsh") runs.push_back(line);
  return runs;
}

// The rules go to netsh as two starts through the shell, each elevated, TCP first. The program
// runs here without elevation (its user an administrator), so only the shell's own elevation lets
// netsh take a rule; and when the first start is refused, only the second, the UDP rule, comes.
TEST(StartupSteps, TheFirewallRulesAreTwoElevatedNetshStartsTcpFirst) {
  qx::test::TempMachine machine(Json{{"user", {{"admin", true}, {"elevated", false}}}});
  std::string error;
  ASSERT_TRUE(
      qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", qx::environment::SystemDirectory(), {}, &error))
      << error;
  const std::string program = qx::utf8::Encode(Utility::GetModuleDir()) + "\\QXReNewSystem.exe";
  const struct {
    const char* what;
    Json faults;
    std::vector<std::string> protocols;  // of the rules taken, in order
  } rows[] = {
      {"both start", Json::array(), {"TCP", "UDP"}},
      {"the first start refused",
       Json::array({{{"tool", "netsh"}, {"nostart", true}, {"error", 5}, {"times", 1}}}),
       {"UDP"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove(hostfs::Path("out/tools.jsonl"));
    std::filesystem::remove(hostfs::Path("out/firewall.jsonl"));
    machine.Set("faults", r.faults);
    StartupSteps::AddFirewallRules();
    // Nothing waits for netsh: its records, once each start has ended.
    for (int i = 0; i < 6000 && NetshRuns().size() < r.protocols.size(); ++i) usleep(10000);
    const std::vector<Json> runs = NetshRuns();
    ASSERT_EQ(runs.size(), r.protocols.size());
    for (const Json& run : runs) EXPECT_EQ(run["exit"], 0) << run.dump();
    std::vector<std::string> taken;
    for (const Json& rule : hostfs::JsonLines("out/firewall.jsonl")) {
      EXPECT_EQ(rule, (Json{{"action", "allow"},
                            {"description", "QXReNewSystem"},
                            {"dir", "in"},
                            {"enable", "yes"},
                            {"name", "QXReNewSystem"},
                            {"program", program},
                            {"protocol", rule.value("protocol", "")}}));
      taken.push_back(rule.value("protocol", ""));
    }
    std::sort(taken.begin(), taken.end());  // the two run side by side
    EXPECT_EQ(taken, r.protocols);
  }
}

}  // namespace
