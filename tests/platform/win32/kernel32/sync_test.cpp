#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qx/clock.h"
#include "qx/testing.h"

namespace {

// Long enough never to run out; a wait with a time-out is one the clock counts.
constexpr DWORD kLong = 3600000;

// Until another thread is inside a wait with a time-out.
void UntilWaiting(size_t n = 1) {
  while (qx::clock::Waiters() < n) std::this_thread::yield();
}

HANDLE ThisThread() {
  HANDLE h = nullptr;
  EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  return h;
}

TEST(Events, AutoResetIsConsumedOnceManualResetStays) {
  HANDLE aut = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE man = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(aut && man);
  EXPECT_EQ(WaitForSingleObject(aut, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(aut, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(man, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(man, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(man));
  EXPECT_EQ(WaitForSingleObject(man, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(SetEvent(aut));
  EXPECT_EQ(WaitForSingleObject(aut, 0), WAIT_OBJECT_0);
  CloseHandle(aut);
  CloseHandle(man);
}

TEST(Events, SetWakesAWaiterOnAnotherThread) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD result = 1;
  std::thread t([&] { result = WaitForSingleObject(e, kLong); });
  UntilWaiting();
  SetEvent(e);
  t.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // the waiter took it
  CloseHandle(e);
}

TEST(Semaphores, CountAndRefusePostsPastTheMaximum) {
  HANDLE s = CreateSemaphoreW(nullptr, 2, 3, nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 0);
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(previous, 0);  // untouched by the refused post
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 2);
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(s);
}

TEST(Semaphores, RefuseBadCounts) {
  for (auto [initial, maximum] : {std::pair{-1, 1}, {0, 0}, {2, 1}, {0, -3}}) {
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreW(nullptr, initial, maximum, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << initial << " " << maximum;
  }
}

TEST(Waits, LowestSignalledIndexWinsAndOnlyItIsConsumed) {
  HANDLE e[3] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, TRUE, nullptr),
                 CreateEventW(nullptr, FALSE, TRUE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  for (HANDLE h : e) CloseHandle(h);
}

TEST(Waits, FailOnBadHandlesAndCounts) {
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  struct Row {
    std::vector<HANDLE> handles;
    DWORD count;
    DWORD error;
  };
  for (const Row& r :
       {Row{{closed}, 1, ERROR_INVALID_HANDLE}, Row{{e, nullptr}, 2, ERROR_INVALID_HANDLE},
        Row{{e}, 0, ERROR_INVALID_PARAMETER}, Row{std::vector<HANDLE>(65, e), 65, ERROR_INVALID_PARAMETER}}) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(r.count, r.handles.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), r.error);
  }
  std::vector<HANDLE> many(64, e);
  EXPECT_EQ(WaitForMultipleObjects(64, many.data(), FALSE, 0), WAIT_OBJECT_0);
  CloseHandle(e);
}

TEST(Waits, TimeOutsRunOnTheClock) {
  qx::test::TempMachine machine(qx::machine::Json{{"clock", {{"mode", "manual"}}}});
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD waited = 1, slept = 1;
  std::thread waiter([&] { waited = WaitForSingleObject(e, 5000); });
  std::thread sleeper([&] { slept = SleepEx(2000, TRUE); });
  UntilWaiting(2);
  qx::clock::Advance(1999);
  EXPECT_EQ(qx::clock::Waiters(), 2u);  // neither time is up
  qx::clock::Advance(1);
  sleeper.join();
  EXPECT_EQ(slept, 0u);
  qx::clock::Advance(2999);
  EXPECT_EQ(qx::clock::Waiters(), 1u);
  qx::clock::Advance(1);
  waiter.join();
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(e);
}

TEST(Waits, ClosingAWaitedHandleDoesNotEndTheWait) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE other = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &other, 0, FALSE, DUPLICATE_SAME_ACCESS));
  DWORD result = 1;
  std::thread t([&] { result = WaitForSingleObject(e, kLong); });
  UntilWaiting();
  EXPECT_TRUE(CloseHandle(e));
  EXPECT_TRUE(SetEvent(other));
  t.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  CloseHandle(other);
}

std::vector<ULONG_PTR>* g_ran = nullptr;
void CALLBACK Record(ULONG_PTR v) { g_ran->push_back(v); }

TEST(Apcs, RunOnlyInAlertableWaitsInOrder) {
  std::vector<ULONG_PTR> ran;
  g_ran = &ran;
  HANDLE self = ThisThread();
  for (ULONG_PTR v : {1, 2, 3}) EXPECT_EQ(QueueUserAPC(Record, GetCurrentThread(), v), 1u);
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(SleepEx(0, FALSE), 0u);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(WaitForSingleObjectEx(e, INFINITE, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(ran, (std::vector<ULONG_PTR>{1, 2, 3}));
  EXPECT_EQ(QueueUserAPC(Record, self, 4), 1u);
  EXPECT_EQ(SleepEx(INFINITE, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(ran.back(), 4u);
  EXPECT_EQ(SleepEx(0, TRUE), 0u);
  CloseHandle(e);
  CloseHandle(self);
}

TEST(Apcs, RunOnTheTargetThreadAndWakeItsWait) {
  std::atomic<bool> stop{false};
  std::atomic<DWORD> ranOn{0};
  HANDLE worker = nullptr;
  DWORD workerId = 0;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread t([&] {
    worker = ThisThread();
    workerId = GetCurrentThreadId();
    SetEvent(ready);
    while (!stop) SleepEx(INFINITE, TRUE);
  });
  WaitForSingleObject(ready, INFINITE);
  struct Ctx {
    std::atomic<bool>* stop;
    std::atomic<DWORD>* ranOn;
  } ctx{&stop, &ranOn};
  EXPECT_EQ(QueueUserAPC(
                [](ULONG_PTR p) {
                  auto* c = reinterpret_cast<Ctx*>(p);
                  *c->ranOn = GetCurrentThreadId();
                  *c->stop = true;
                },
                worker, reinterpret_cast<ULONG_PTR>(&ctx)),
            1u);
  t.join();
  EXPECT_EQ(ranOn.load(), workerId);
  CloseHandle(worker);
  CloseHandle(ready);
}

TEST(ThreadHandles, AreSignalledAtTheThreadsEnd) {
  HANDLE h = nullptr;
  DWORD id = 0;
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread t([&] {
    h = ThisThread();
    id = GetCurrentThreadId();
    SetEvent(ready);
    WaitForSingleObject(go, INFINITE);
  });
  WaitForSingleObject(ready, INFINITE);
  EXPECT_EQ(GetThreadId(h), id);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  t.join();
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 0u);
  SetLastError(0);
  EXPECT_EQ(QueueUserAPC(Record, h, 1), 0u);
  EXPECT_NE(GetLastError(), 0u);
  CloseHandle(h);
  CloseHandle(go);
  CloseHandle(ready);
}

}  // namespace
