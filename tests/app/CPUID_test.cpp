#include "CPUID.h"

#include <gtest/gtest.h>

#include "qx/testing.h"

namespace {

TEST(CCPUID, IdStringIsEdxThenEaxOfLeafOne) {
  qx::test::TempMachine m(
      qx::machine::Json::parse(R"({"processor": {"cpuid": {"0x1": [591594, 1050624, 2147154943, 3219913727]}}})"));
  EXPECT_EQ(GetCpuIdString(), L"BFEBFBFF000906EA");
  CCPUID cpuid;
  EXPECT_TRUE(cpuid.Init());
  auto r = cpuid.Query(1);
  EXPECT_EQ(r.eax, 0x000906EAu);
  EXPECT_EQ(r.ebx, 0x00100800u);
  EXPECT_EQ(r.ecx, 0x7FFAFBFFu);
  EXPECT_EQ(r.edx, 0xBFEBFBFFu);
  qx::test::TempMachine small(qx::machine::Json::parse(R"({"processor": {"cpuid": {"0x1": [1, 0, 0, 2]}}})"));
  EXPECT_EQ(GetCpuIdString(), L"0000000200000001");
}

TEST(CCPUID, LiveIdStringHasSixteenHexDigits) {
  std::wstring id = GetCpuIdString();
  ASSERT_EQ(id.size(), 16u);
  EXPECT_EQ(id.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos) << id;
}

}  // namespace
