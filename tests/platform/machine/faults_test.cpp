#include <winerror.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "manual_clock.h"
#include "qx/clock.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "thread_wait.h"

namespace {

using qx::faults::DiskRule;

TEST(FaultRules, EachRuleGoesToTheListOfItsKindAndAMalformedOneToNone) {
  struct Case {
    const char* what;
    const char* rule;
    size_t calls, files, disks, tools;
  } cases[] = {
      {"a call rule", R"({"call": "CreateFileW", "nth": 2, "error": 8})", 1, 0, 0, 0},
      {"a file rule", R"({"path": "C:\\a.log", "write_fails_after": 10})", 0, 1, 0, 0},
      {"a disk rule", R"({"disk": 1, "read_error": 2, "times": 1})", 0, 0, 1, 0},
      {"a volume rule", R"({"volume": "{01234567-89ab-cdef-0123-456789abcdef}", "extents": 2})", 0, 0, 1, 0},
      {"a tool rule", R"({"tool": "PING.EXE", "exit": 3})", 0, 0, 0, 1},
      {"a disk rule of no kind", R"({"disk": 1})", 0, 0, 0, 0},
      {"a file rule with both kinds", R"({"path": "C:\\a", "read_error_at": 5, "write_fails_after": 1})", 0, 0, 0, 0},
      {"a tool rule with a bad pattern", R"({"tool": "ping", "args": "("})", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::faults::RuleSet set;
    qx::faults::Parse(nlohmann::ordered_json::parse(c.rule), &set);
    EXPECT_EQ(set.calls.size(), c.calls);
    EXPECT_EQ(set.files.size(), c.files);
    EXPECT_EQ(set.disks.size(), c.disks);
    EXPECT_EQ(set.tools.size(), c.tools);
    EXPECT_EQ(set.raw.size(), 1u);  // as written, for the readers of raw rules
  }
}

TEST(FaultRules, TypedFieldsKeepWhatTheRuleSays) {
  qx::faults::RuleSet set;
  qx::faults::Parse(nlohmann::ordered_json::parse(R"({"disk": 3, "short_write": 9, "times": 2, "after": 4})"), &set);
  qx::faults::Parse(nlohmann::ordered_json::parse(R"({"tool": "C:\\Windows\\System32\\Ping.exe", "nostart": true})"),
                    &set);
  ASSERT_EQ(set.disks.size(), 1u);
  EXPECT_EQ(set.disks[0].kind, DiskRule::Kind::ShortWrite);
  EXPECT_EQ(set.disks[0].disk, 3u);
  EXPECT_EQ(set.disks[0].value, 9u);
  EXPECT_EQ(set.disks[0].times, 2u);
  EXPECT_EQ(set.disks[0].after, 4u);
  ASSERT_EQ(set.tools.size(), 1u);
  EXPECT_EQ(set.tools[0].tool, "ping");
  EXPECT_TRUE(set.tools[0].nostart);
  EXPECT_EQ(set.tools[0].error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST(FaultRules, FormatRulesNameAFileSystemAndACommand) {
  struct Case {
    const char* what;
    const char* rule;
    size_t formats;
  } cases[] = {
      {"text output", R"({"format": "NTFS", "command": 14, "text": "bad", "times": 2})", 1},
      {"any file system", R"({"format": "*", "command": 8})", 1},
      {"no command", R"({"format": "FAT"})", 0},
      {"an unknown file system", R"({"format": "exFAT", "command": 8})", 0},
      {"a text that is no string", R"({"format": "FAT", "command": 14, "text": 5})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::faults::RuleSet set;
    qx::faults::Parse(nlohmann::ordered_json::parse(c.rule), &set);
    ASSERT_EQ(set.formats.size(), c.formats);
    std::string error;
    EXPECT_EQ(qx::faults::Validate(nlohmann::ordered_json::parse(c.rule), &error), c.formats == 1) << error;
  }
  qx::faults::RuleSet set;
  qx::faults::Parse(nlohmann::ordered_json::parse(cases[0].rule), &set);
  EXPECT_EQ(set.formats[0].format, "NTFS");
  EXPECT_EQ(set.formats[0].command, 14u);
  EXPECT_EQ(set.formats[0].text, "bad");
  EXPECT_EQ(set.formats[0].times, 2u);
}

TEST(FaultRules, CompanionRulesSayHowACompanionMisbehaves) {
  struct Case {
    const char* what;
    const char* rule;
    bool valid;
  } cases[] = {
      {"every key", R"({"companion": "WvSetupLoading.exe", "greeting": "hello\n", "greeting_parts": 2,
                        "exit_after_ms": 300, "hang": true})",
       true},
      {"the name alone", R"({"companion": "WvSetupLoading.exe"})", true},
      {"an empty name", R"({"companion": ""})", false},
      {"no parts", R"({"companion": "WvSetupLoading.exe", "greeting_parts": 0})", false},
      {"a negative time", R"({"companion": "WvSetupLoading.exe", "exit_after_ms": -1})", false},
      {"a hang that is no bool", R"({"companion": "WvSetupLoading.exe", "hang": 1})", false},
      {"an unknown key", R"({"companion": "WvSetupLoading.exe", "greet": "x"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_EQ(qx::faults::Validate(nlohmann::ordered_json::parse(c.rule), &error), c.valid) << error;
    qx::faults::RuleSet set;
    qx::faults::Parse(nlohmann::ordered_json::parse(c.rule), &set);
    EXPECT_EQ(set.companions.size(), c.valid ? 1u : 0u);
  }
  qx::faults::RuleSet set;
  qx::faults::Parse(nlohmann::ordered_json::parse(cases[0].rule), &set);
  const qx::faults::CompanionRule& rule = set.companions.at(0);
  EXPECT_EQ(rule.companion, "WvSetupLoading.exe");
  EXPECT_EQ(rule.greeting, "hello\n");
  EXPECT_EQ(rule.greetingParts, 2u);
  EXPECT_EQ(rule.exitAfterMs, 300u);
  EXPECT_TRUE(rule.hang);
  qx::faults::RuleSet plain;
  qx::faults::Parse(nlohmann::ordered_json::parse(cases[1].rule), &plain);
  EXPECT_FALSE(plain.companions.at(0).greeting);
  EXPECT_EQ(plain.companions.at(0).greetingParts, 1u);
  EXPECT_FALSE(plain.companions.at(0).exitAfterMs);
  EXPECT_FALSE(plain.companions.at(0).hang);
}

// What `qxmachine set` refuses leaves machine.json as it was.
TEST(FaultRules, SettingAMalformedCompanionRuleIsRefused) {
  qx::test::TempMachine m;
  std::string error;
  EXPECT_FALSE(qx::machine::SetKey(m.Root(), "faults",
                                   nlohmann::ordered_json::parse(R"([{"companion": "WvSetupLoading.exe", "hang": 1}])"),
                                   &error));
  EXPECT_NE(error.find("companion fault rule"), std::string::npos) << error;
  EXPECT_TRUE(qx::machine::SetKey(
      m.Root(), "faults", nlohmann::ordered_json::parse(R"([{"companion": "WvSetupLoading.exe", "hang": true}])"),
      &error))
      << error;
  qx::machine::Reload();
  ASSERT_EQ(qx::faults::CompanionRules().size(), 1u);
  EXPECT_TRUE(qx::faults::CompanionRules()[0].hang);
}

TEST(FaultRules, MachineRulesComeFirstAndTestRulesGoWithTheMachine) {
  qx::test::TempMachine machine(
      qx::machine::Json{{"faults", qx::machine::Json::array({{{"disk", 0}, {"read_error", 1}}})}});
  qx::faults::Add({{"disk", 0}, {"write_error", 4}});
  auto rules = qx::faults::DiskRules();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].kind, DiskRule::Kind::ReadError);
  EXPECT_EQ(rules[1].kind, DiskRule::Kind::WriteError);
  qx::machine::Reload();
  EXPECT_EQ(qx::faults::DiskRules().size(), 1u);
}

// A call rule with "delay_ms" holds the call on the process clock, the matching call only, and
// fails it only with an "error".
TEST(FaultRules, ADelayedCallWaitsOnTheProcessClockAndFailsOnlyWithAnError) {
  struct Case {
    const char* what;
    const char* rule;
    std::optional<uint32_t> error;
    bool firstPasses;
  } cases[] = {
      {"delay alone", R"({"call": "QxProbe", "delay_ms": 500})", std::nullopt, false},
      {"delay and error", R"({"call": "QxProbe", "delay_ms": 500, "error": 5})", 5u, false},
      {"delay of the second call", R"({"call": "QxProbe", "nth": 2, "delay_ms": 500})", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine(qx::test::ManualClock());
    qx::faults::Add(nlohmann::json::parse(c.rule));
    if (c.firstPasses) {
      EXPECT_EQ(qx::faults::Hit("QxProbe"), std::nullopt);
    }
    EXPECT_EQ(qx::clock::Waiters(), 0u);
    std::atomic<bool> returned{false};
    std::optional<uint32_t> got;
    std::thread caller([&] {
      got = qx::faults::Hit("QxProbe");
      returned = true;
    });
    // A call that does not wait returns instead.
    qx::test::Until([&] { return qx::clock::Waiters() == 1 || returned; });
    if (returned) {
      caller.join();
      FAIL() << "the call did not wait";
    }
    qx::clock::Advance(499);
    EXPECT_FALSE(returned);
    qx::clock::Advance(1);
    caller.join();
    EXPECT_EQ(got, c.error);
    // Another call's name is not held.
    EXPECT_EQ(qx::faults::Hit("QxOther"), std::nullopt);
  }
}

TEST(FaultRules, ACallRuleTakesADelayAndRefusesOneThatIsNoCount) {
  struct Case {
    const char* rule;
    bool valid;
  } cases[] = {
      {R"({"call": "CreateFileW", "delay_ms": 60000})", true},
      {R"({"call": "CreateFileW", "delay_ms": 0, "error": 5})", true},
      {R"({"call": "CreateFileW", "delay_ms": -1})", false},
      {R"({"call": "CreateFileW", "delay_ms": "1s"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    std::string error;
    EXPECT_EQ(qx::faults::Validate(nlohmann::ordered_json::parse(c.rule), &error), c.valid) << error;
  }
  qx::faults::RuleSet set;
  qx::faults::Parse(nlohmann::ordered_json::parse(cases[0].rule), &set);
  ASSERT_EQ(set.calls.size(), 1u);
  EXPECT_EQ(set.calls[0].delayMs, 60000u);
  EXPECT_FALSE(set.calls[0].error);
  qx::faults::Parse(nlohmann::ordered_json::parse(R"({"call": "CreateFileW"})"), &set);
  EXPECT_EQ(set.calls[1].error, 31u);
}

}  // namespace
