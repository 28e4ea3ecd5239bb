// The stand-in modules' keys of machine.json: what the advert module's "adv" and the web engine's
// "web" may hold and what they read as.
#include <gtest/gtest.h>

#include <tuple>

#include "qx/machine.h"

namespace {

using qx::machine::Json;

TEST(MachineKeys, TheAdvertModulesStatusesStepAndAnswerAndTheWebEnginesScriptLimits) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"adv.statuses", R"(["a", "b;1"])", true},
      {"adv.statuses", "[]", true},
      {"adv.statuses", "[1]", false},
      {"adv.statuses", "\"a\"", false},
      {"adv.step_ms", "0", true},
      {"adv.step_ms", "2147483647", true},
      {"adv.step_ms", "2147483648", false},
      {"adv.step_ms", "-1", false},
      {"adv.open_result", "false", true},
      {"adv.open_result", "0", false},
      {"adv.other", "1", false},
      {"web.script_budget_ms", "1", true},
      {"web.script_budget_ms", "2147483647", true},
      {"web.script_budget_ms", "0", false},
      {"web.script_budget_ms", "2147483648", false},
      {"web.script_budget_ms", "\"50\"", false},
      {"web.script_heap_mb", "1", true},
      {"web.script_heap_mb", "64", true},
      {"web.script_heap_mb", "0", false},
      {"web.script_heap_mb", "65", false},
      {"web.other", "1", false},
  };
  for (const auto& [key, value, ok] : cases) {
    std::string error;
    EXPECT_EQ(qx::machine::ValidateKey(key, Json::parse(value), &error), ok) << key << " " << value << " " << error;
  }
  const qx::machine::Description fresh = qx::machine::Parse(qx::machine::Defaults());
  EXPECT_EQ(fresh.adv.statuses,
            (std::vector<std::string>{"waiting", "downloading;20", "downloading;60", "downloading;100"}));
  EXPECT_EQ(fresh.adv.stepMs, 500u);
  EXPECT_TRUE(fresh.adv.openResult);
  const auto d = qx::machine::Parse(Json::parse(R"({"adv": {"statuses": [], "step_ms": 250, "open_result": false}})"));
  EXPECT_TRUE(d.adv.statuses.empty());
  EXPECT_EQ(d.adv.stepMs, 250u);
  EXPECT_FALSE(d.adv.openResult);
  EXPECT_EQ(fresh.web.scriptBudgetMs, 3000u);
  EXPECT_EQ(fresh.web.scriptHeapMb, 64u);
  const auto web = qx::machine::Parse(Json::parse(R"({"web": {"script_budget_ms": 50, "script_heap_mb": 8}})")).web;
  EXPECT_EQ(web.scriptBudgetMs, 50u);
  EXPECT_EQ(web.scriptHeapMb, 8u);
}

}  // namespace
