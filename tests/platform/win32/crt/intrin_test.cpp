#include <gtest/gtest.h>
#include <intrin.h>

#include <string>

#include "qx/machine.h"
#include "qx/testing.h"

namespace {

using qx::machine::Json;

TEST(Cpuid, PinnedLeafAnswersFromTheMachine) {
  qx::test::TempMachine m(
      Json::parse(R"({"processor": {"cpuid": {"0x1": [591594, 1050624, 2147154943, 3219913727]}}})"));
  int r[4] = {};
  __cpuid(r, 1);
  EXPECT_EQ(static_cast<unsigned>(r[0]), 0x000906EAu);
  EXPECT_EQ(static_cast<unsigned>(r[1]), 0x00100800u);
  EXPECT_EQ(static_cast<unsigned>(r[2]), 0x7FFAFBFFu);
  EXPECT_EQ(static_cast<unsigned>(r[3]), 0xBFEBFBFFu);
  int e[4] = {};
  __cpuidex(e, 1, 0);
  EXPECT_EQ(static_cast<unsigned>(e[3]), 0xBFEBFBFFu);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(Cpuid, OtherLeavesRunTheInstruction) {
  qx::test::TempMachine m(Json::parse(R"({"processor": {"cpuid": {"0x1": [1, 2, 3, 4]}}})"));
  int r[4] = {};
  __cpuid(r, 0);
  EXPECT_GE(r[0], 1);  // highest standard leaf
  std::string vendor(reinterpret_cast<const char*>(&r[1]), 4);
  vendor.append(reinterpret_cast<const char*>(&r[3]), 4).append(reinterpret_cast<const char*>(&r[2]), 4);
  EXPECT_EQ(vendor.find('\0'), std::string::npos) << vendor;
  int sub[4] = {};
  __cpuidex(sub, 1, 1);  // a pin answers subleaf 0 only
  EXPECT_NE(static_cast<unsigned>(sub[3]), 4u);
}
#endif

TEST(Cpuid, MachineKeyIsValidated) {
  struct Case {
    Json value;
    bool ok;
  };
  const Case cases[] = {
      {{{"0x1", {1, 2, 3, 4}}}, true},
      {{{"0x80000002", {0, 0, 0, 4294967295u}}}, true},
      {{{"1", {1, 2, 3, 4}}}, false},
      {{{"0xzz", {1, 2, 3, 4}}}, false},
      {{{"0x1", {1, 2, 3}}}, false},
      {{{"0x1", {1, 2, 3, -4}}}, false},
      {{{"0x1", {1, 2, 3, 4294967296u}}}, false},
      {{{"0x1", "abc"}}, false},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(qx::machine::ValidateKey("processor.cpuid", c.value, &error), c.ok) << c.value.dump() << error;
  }
}

}  // namespace
