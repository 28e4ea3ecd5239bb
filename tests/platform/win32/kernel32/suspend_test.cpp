#include <gtest/gtest.h>
#include <signal.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "qx/sync.h"
#include "thread_wait.h"

namespace {

// A handle of the calling thread that other threads can use.
HANDLE ThisThread() {
  HANDLE h = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return h;
}

// A thread that counts while it runs (Sleep: under ThreadSanitizer a signal reaches a thread at
// its next library call).
class Counter {
 public:
  Counter()
      : thread_([this] {
          handle_ = ThisThread();
          ready_ = true;
          while (!stop_) {
            ++count_;
            Sleep(1);
          }
        }) {
    while (!ready_) std::this_thread::yield();
  }
  ~Counter() {
    stop_ = true;
    thread_.join();
    CloseHandle(handle_);
  }
  HANDLE Handle() const { return handle_; }
  const qx::sync::ThreadState& State() const { return *qx::handles::Get<qx::sync::ThreadState>(handle_); }
  int Count() const { return count_; }
  // Until the count has moved on from `from`.
  void UntilPast(int from) const {
    while (count_ <= from) std::this_thread::yield();
  }

 private:
  HANDLE handle_ = nullptr;
  std::atomic<bool> ready_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

using qx::test::Stopped;

TEST(Suspension, StopsTheThreadUntilEverySuspendIsUndone) {
  Counter c;
  c.UntilPast(0);
  EXPECT_FALSE(Stopped(c.State()));
  EXPECT_EQ(SuspendThread(c.Handle()), 0u);
  EXPECT_TRUE(Stopped(c.State()));  // stopped when the call returns
  EXPECT_EQ(SuspendThread(c.Handle()), 1u);
  int held = c.Count();
  EXPECT_EQ(ResumeThread(c.Handle()), 2u);
  EXPECT_TRUE(Stopped(c.State()));  // one suspension still stands
  EXPECT_EQ(c.Count(), held);
  EXPECT_EQ(ResumeThread(c.Handle()), 1u);
  c.UntilPast(held);
  EXPECT_FALSE(Stopped(c.State()));
  EXPECT_EQ(ResumeThread(c.Handle()), 0u);  // not suspended: nothing to undo
}

// That a stopped thread does not move can only be seen over time: a pause.
TEST(Suspension, AStoppedThreadDoesNotMoveDuringAPause) {
  Counter c;
  c.UntilPast(0);
  ASSERT_EQ(SuspendThread(c.Handle()), 0u);
  ASSERT_EQ(SuspendThread(c.Handle()), 1u);
  int held = c.Count();
  qx::test::PauseForNothingToHappen();
  EXPECT_EQ(c.Count(), held);
  ASSERT_EQ(ResumeThread(c.Handle()), 2u);
  qx::test::PauseForNothingToHappen();
  EXPECT_EQ(c.Count(), held);  // one suspension still stands
  ASSERT_EQ(ResumeThread(c.Handle()), 1u);
  c.UntilPast(held);
}

TEST(Suspension, RepeatedRoundsNeverLoseTheThread) {
  Counter c;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(SuspendThread(c.Handle()), 0u);
    ASSERT_EQ(ResumeThread(c.Handle()), 1u);
  }
  int now = c.Count();
  c.UntilPast(now);
}

// On Windows the locks of waits, handles and the clock are the kernel's, never held by a stopped
// thread; the layer's stand-ins for them are registered, like this one.
TEST(Suspension, NeverStopsAThreadInsideAKernelLock) {
  static std::mutex kernel;
  static bool registered = (qx::sync::RegisterKernelLock(kernel), true);
  ASSERT_TRUE(registered);
  std::atomic<bool> stop{false}, ready{false};
  std::atomic<int> work{0};
  HANDLE handle = nullptr;
  std::thread busy([&] {
    handle = ThisThread();
    ready = true;
    while (!stop) {
      {
        std::lock_guard<std::mutex> lock(kernel);
        for (int i = 0; i < 2000; ++i) work.fetch_add(1, std::memory_order_relaxed);
      }
      for (int i = 0; i < 200; ++i) work.fetch_add(1, std::memory_order_relaxed);
    }
  });
  while (!ready) std::this_thread::yield();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(SuspendThread(handle), 0u);
    { std::lock_guard<std::mutex> lock(kernel); }  // free while the thread is stopped
    ASSERT_EQ(ResumeThread(handle), 1u);
  }
  stop = true;
  busy.join();
  CloseHandle(handle);
}

// A thread that ends without ever taking the suspension signal (it blocks every signal) leaves
// nothing to answer: the call fails instead of waiting for good.
TEST(Suspension, AThreadThatEndsBeforeItStopsFailsTheCall) {
  std::atomic<bool> ready{false};
  HANDLE handle = nullptr;
  std::thread quitter([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    handle = ThisThread();
    ready = true;
    auto anyPending = [] {
      sigset_t pending;
      sigpending(&pending);
      for (int s = 1; s <= SIGRTMAX; ++s)
        if (sigismember(&pending, s) == 1) return true;
      return false;
    };
    while (!anyPending()) std::this_thread::yield();
  });
  while (!ready) std::this_thread::yield();
  SetLastError(0);
  EXPECT_EQ(SuspendThread(handle), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  quitter.join();
  CloseHandle(handle);
}

TEST(Suspension, BadHandlesFailWithError6) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  for (HANDLE h : {HANDLE{nullptr}, event, reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(0x7ffc))}) {
    SetLastError(0);
    EXPECT_EQ(SuspendThread(h), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_EQ(ResumeThread(h), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  CloseHandle(event);
}

TEST(Suspension, SwitchToThreadYields) { EXPECT_TRUE(SwitchToThread()); }

}  // namespace
