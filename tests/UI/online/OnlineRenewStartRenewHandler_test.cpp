#include "OnlineRenew/OnlineRenewStartRenewHandler.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "host_files.h"
#include "manual_clock.h"
#include "qx/environment.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "test_paths.h"

namespace {

// A machine on the manual clock with the tool stand-ins in its System32.
class RestartMachine {
 public:
  RestartMachine() : machine_(qx::test::ManualClock()) {
    std::string error;
    EXPECT_TRUE(
        qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", qx::environment::SystemDirectory(), {}, &error))
        << error;
  }

 private:
  qx::test::TempMachine machine_;
};

TEST(OnlineRenewStartRenewHandler, RestartNowWaitsThreeSecondsThenRestartsAtOnce) {
  RestartMachine machine;
  OnlineRenewStartRenewHandler handler(nullptr);
  const uint64_t waited = qx::test::OnManualClock(500, [&] { handler.OnBtnRestartImmediately(); });
  EXPECT_GE(waited, 3000u);
  auto records = hostfs::JsonLines("out/power.jsonl");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["tool"], "shutdown");
  EXPECT_EQ(records[0]["action"], "restart");
  EXPECT_EQ(records[0]["force"], true);
  EXPECT_EQ(records[0]["delay_s"], 0);
}

TEST(OnlineRenewStartRenewHandler, ARefusedPrivilegeRestartsNothing) {
  RestartMachine machine;
  qx::faults::Add({{"call", "AdjustTokenPrivileges"}, {"error", ERROR_ACCESS_DENIED}});
  OnlineRenewStartRenewHandler handler(nullptr);
  const uint64_t waited = qx::test::OnManualClock(500, [&] { handler.OnBtnRestartImmediately(); });
  EXPECT_LT(waited, 3000u);
  EXPECT_TRUE(hostfs::JsonLines("out/power.jsonl").empty());
}

TEST(OnlineRenewStartRenewHandler, RestartLaterEndsTheMessageLoop) {
  RestartMachine machine;
  OnlineRenewStartRenewHandler handler(nullptr);
  handler.OnBtnRestartLate();
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_TRUE(hostfs::JsonLines("out/power.jsonl").empty());
}

}  // namespace
