#include <gtest/gtest.h>
#include <windows.h>

#include "qx/faults.h"
#include "qx/testing.h"
#include "untouched.h"

namespace {

TEST(PowerStatus, BatteryKindsAndTheLine) {
  struct Case {
    const char* what;
    const char* battery;
    bool ac;
    unsigned percent;
    BYTE flag, line, shownPercent;
  } cases[] = {
      {"a desktop", "none", true, 100, BATTERY_FLAG_NO_BATTERY, AC_LINE_ONLINE, BATTERY_PERCENTAGE_UNKNOWN},
      {"no answer from the battery", "unknown", true, 50, BATTERY_FLAG_UNKNOWN, AC_LINE_ONLINE,
       BATTERY_PERCENTAGE_UNKNOWN},
      {"a notebook charging", "present", true, 80, BATTERY_FLAG_HIGH | BATTERY_FLAG_CHARGING, AC_LINE_ONLINE, 80},
      {"a notebook on its battery", "present", false, 20, BATTERY_FLAG_LOW, AC_LINE_OFFLINE, 20},
      {"nearly empty", "present", false, 3, BATTERY_FLAG_CRITICAL, AC_LINE_OFFLINE, 3},
      {"full on mains", "present", true, 100, BATTERY_FLAG_HIGH, AC_LINE_ONLINE, 100},
  };
  qx::test::TempMachine machine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine.Set("power", {{"battery", c.battery}, {"ac", c.ac}, {"percent", c.percent}});
    SYSTEM_POWER_STATUS s;
    std::memset(&s, 0x5A, sizeof s);
    ASSERT_TRUE(GetSystemPowerStatus(&s));
    EXPECT_EQ(s.BatteryFlag, c.flag);
    EXPECT_EQ(s.ACLineStatus, c.line);
    EXPECT_EQ(s.BatteryLifePercent, c.shownPercent);
    EXPECT_EQ(s.SystemStatusFlag, 0);
  }
}

TEST(PowerStatus, RefusedArgumentsAndInjectedFailures) {
  qx::test::TempMachine machine;
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(GetSystemPowerStatus(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  qx::faults::Add({{"call", "GetSystemPowerStatus"}, {"error", ERROR_GEN_FAILURE}});
  SYSTEM_POWER_STATUS s{};
  EXPECT_FALSE(GetSystemPowerStatus(&s));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  qx::faults::Clear();
}

}  // namespace
