// GetSystemMetrics: the screen is the primary monitor of the description.
#include <gtest/gtest.h>
#include <windows.h>

#include "qx/testing.h"

namespace {

using qx::machine::Json;

TEST(Monitor, ScreenMetricsFromThePrimaryMonitorAndServerR2) {
  qx::test::TempMachine machine(Json::parse(
      R"({"monitors": [{"width": 1920, "height": 1080}, {"width": 2560, "height": 1440, "primary": true}],
          "windows": {"server_r2": true}})"));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 2560);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1440);
  EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 1);
  machine.Set("windows.server_r2", false);
  EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 0);
}

}  // namespace
