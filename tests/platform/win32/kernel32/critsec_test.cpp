#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

namespace {

DWORD Owner(const CRITICAL_SECTION& cs) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(cs.OwningThread)); }

BOOL TryFromOtherThread(CRITICAL_SECTION& cs) {
  BOOL entered = FALSE;
  std::thread([&] {
    entered = TryEnterCriticalSection(&cs);
    if (entered) LeaveCriticalSection(&cs);
  }).join();
  return entered;
}

TEST(CriticalSection, RecordsOwnerAndRecursion) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EXPECT_EQ(Owner(cs), 0u);
  EXPECT_EQ(cs.RecursionCount, 0);

  EnterCriticalSection(&cs);
  EXPECT_EQ(Owner(cs), GetCurrentThreadId());
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner enters again
  EXPECT_EQ(cs.RecursionCount, 2);
  EXPECT_FALSE(TryFromOtherThread(cs));

  LeaveCriticalSection(&cs);
  EXPECT_EQ(cs.RecursionCount, 1);
  EXPECT_FALSE(TryFromOtherThread(cs));
  LeaveCriticalSection(&cs);
  EXPECT_EQ(Owner(cs), 0u);
  EXPECT_EQ(cs.RecursionCount, 0);
  EXPECT_TRUE(TryFromOtherThread(cs));
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, LeaveByAnotherThreadDoesNothing) {
  CRITICAL_SECTION cs;
  EXPECT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
  EnterCriticalSection(&cs);
  std::thread([&] { LeaveCriticalSection(&cs); }).join();
  EXPECT_EQ(Owner(cs), GetCurrentThreadId());
  EXPECT_EQ(cs.RecursionCount, 1);
  EXPECT_FALSE(TryFromOtherThread(cs));
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(TryFromOtherThread(cs));
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, EnterWaitsForTheOwner) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      EnterCriticalSection(&cs);
      ++counter;
      LeaveCriticalSection(&cs);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&cs);
}

}  // namespace
