// GetSystemMetrics: the screen is the primary monitor of the description.
#include <gtest/gtest.h>
#include <windows.h>

#include "qx/testing.h"
#include "untouched.h"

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

TEST(Monitor, WorkAreaIsThePrimaryMonitorsLessTheTaskBarOrTheDescribedOne) {
  qx::test::TempMachine machine(Json::parse(
      R"({"monitors": [{"width": 1920, "height": 1080}, {"width": 2560, "height": 1440, "primary": true}]})"));
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.left, 1920);
  EXPECT_EQ(work.right, 1920 + 2560);
  EXPECT_EQ(work.bottom, 1440 - 40);
  machine.Set("monitors", Json::parse(R"([{"width": 800, "height": 600, "work": {"top": 30}}])"));
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.top, 30);
  EXPECT_EQ(work.bottom, 600);

  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
