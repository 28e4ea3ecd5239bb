// Stopping a scheduler from the thread its task is sending to: the send is served, the step finds
// the closing flag, and the stop returns.
#include "StopServingSends.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "qx/clock.h"
#include "qx/testing.h"
#include "thread_wait.h"

namespace {

constexpr UINT kStep = WM_APP + 77;

std::atomic<bool>* g_closing = nullptr;
std::atomic<int> g_steps{0}, g_stepsRun{0};

LRESULT CALLBACK StepWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != kStep) return DefWindowProcW(h, m, w, l);
  ++g_steps;
  if (!g_closing->load()) ++g_stepsRun;  // what a delivered step does when not closing
  return 1;
}

HWND MakeStepWindow() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = StepWindowProc;
    wc.lpszClassName = L"QxStepWindow";
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, L"QxStepWindow", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

TEST(StopAllServingSends, ServesTheSendOfAWaitingTaskAsANoOpAndStops) {
  std::atomic<bool> closing{false}, sending{false}, returned{false};
  std::atomic<pid_t> worker{0};
  g_closing = &closing;
  g_steps = g_stepsRun = 0;
  HWND window = MakeStepWindow();
  ASSERT_NE(window, nullptr);
  auto scheduler = MakeTaskScheduler();
  ASSERT_EQ(scheduler
                ->AddTopTask("SEND",
                             [&](std::shared_ptr<task_scheduler::Context>) {
                               worker = gettid();
                               sending = true;
                               SendMessageW(window, kStep, 0, 0);
                               returned = true;
                               return 0;
                             })
                .code,
            0);
  qx::test::Until(sending);
  // The task is held in its send: this thread serves nothing until the stop.
  qx::test::Until([&] { return qx::test::Asleep(worker.load()); });
  EXPECT_FALSE(returned);
  StopAllServingSends(*scheduler, closing);
  EXPECT_TRUE(returned);
  EXPECT_EQ(g_steps.load(), 1);
  EXPECT_EQ(g_stepsRun.load(), 0) << "the step delivered during the stop did nothing";
  EXPECT_TRUE(closing);
  scheduler.reset();
  DestroyWindow(window);
}

// On a clock that stands still, a pause ends only when its owner closes, and every later pause at once.
TEST(ClosingPause, EndsAtOnceWhenClosedEvenOnAStandingClock) {
  qx::test::TempMachine machine(qx::machine::Json{{"clock", {{"mode", "manual"}}}});
  ClosingPause pause;
  const size_t before = qx::clock::Waiters();
  std::atomic<bool> done{false}, slept{true};
  std::thread task([&] {
    slept = pause.Pause(1000);
    done = true;
  });
  qx::test::Until([&] { return qx::clock::Waiters() > before; });
  EXPECT_FALSE(done);
  pause.Close();
  task.join();
  EXPECT_FALSE(slept);
  EXPECT_FALSE(pause.Pause(1000)) << "a pause after the close";
  ClosingPause open;
  std::thread other([&] { slept = open.Pause(100); });
  qx::test::Until([&] { return qx::clock::Waiters() > before; });
  qx::clock::Advance(100);
  other.join();
  EXPECT_TRUE(slept) << "a pause that ran its time";
}

}  // namespace
