#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "qx/toolfaults.h"
#include "qx/testing.h"

namespace {

using qx::machine::Json;

TEST(ToolFaults, ACountedRuleFiresItsTimesAcrossReadsOfTheMachine) {
  qx::test::TempMachine machine(Json{{"faults", Json::array({{{"tool", "ping"}, {"exit", 3}, {"times", 2}}})}});
  EXPECT_TRUE(qx::toolfaults::Match("ping", "", false));
  qx::machine::Reload();  // another process reads the same counts
  EXPECT_TRUE(qx::toolfaults::Match("ping", "", false));
  EXPECT_FALSE(qx::toolfaults::Match("ping", "", false));
}

// Firing without the count written would let the next process fire the rule again.
TEST(ToolFaults, ACountedRuleWhoseRunCannotBeRecordedDoesNotFire) {
  qx::test::TempMachine machine(Json{{"faults", Json::array({{{"tool", "ping"}, {"exit", 3}, {"times", 1}}})}});
  std::filesystem::create_directories(machine.Path("locks/toolfaults.json"));
  std::ofstream(machine.Path("locks/toolfaults.json/kept")) << "x";
  EXPECT_FALSE(qx::toolfaults::Match("ping", "", false));
  EXPECT_TRUE(std::filesystem::is_directory(machine.Path("locks/toolfaults.json")));
}

}  // namespace
