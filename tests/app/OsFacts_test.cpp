// The WMI texts are kept for the process: each case runs in a fresh copy of this test program.
#include "OsFacts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "qx/faults.h"
#include "qx/testing.h"

namespace {

using qx::machine::Json;

// WMI's pauses between attempts pass quickly on this clock.
Json FastClock() { return Json{{"clock", {{"mode", "scaled"}, {"factor", 1000}}}}; }

// Each ConnectServer from the nth to the nth + 10 fails: one whole Init.
void FailOneInit(int first) {
  for (int n = first; n < first + 11; ++n)
    qx::faults::Add({{"call", "ConnectServer"}, {"nth", n}, {"error", 2147944122}});
}

class OsFactsDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(OsFactsDeathTest, WmiDownGivesAnEmptyCaptionAndTheNextCallAsksAgain) {
  auto run = [] {
    qx::test::TempMachine machine(FastClock());
    FailOneInit(1);
    bool down = GetOSCaption().empty();
    std::exit(down && GetOSCaption() == L" Windows 10 Pro" ? 0 : 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST_F(OsFactsDeathTest, ThreadsAskingAtOnceShareOneWmiSession) {
  auto run = [] {
    qx::test::TempMachine machine(FastClock());
    FailOneInit(2);  // a second session would find WMI down and answer empty
    std::atomic<int> ready{0}, right{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] {
        ++ready;
        while (ready < 8) std::this_thread::yield();
        if (GetOSCaption() == L" Windows 10 Pro") ++right;
      });
    for (auto& t : threads) t.join();
    std::exit(right == 8 ? 0 : 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

}  // namespace
