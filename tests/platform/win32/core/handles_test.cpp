#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "qx/handles.h"

namespace {

struct Plain : qx::handles::Object {};
struct KeyLike : qx::handles::Object {
  bool ClosableByCloseHandle() const override { return false; }
};

TEST(Handles, AreMultiplesOfFourNeverReusedAndCheckedOnClose) {
  HANDLE a = qx::handles::Insert(std::make_shared<Plain>());
  HANDLE b = qx::handles::Insert(std::make_shared<Plain>());
  for (HANDLE h : {a, b}) {
    auto v = reinterpret_cast<uintptr_t>(h);
    EXPECT_EQ(v % 4, 0u);
    EXPECT_NE(h, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
  }
  EXPECT_NE(a, b);
  EXPECT_TRUE(CloseHandle(a));
  HANDLE c = qx::handles::Insert(std::make_shared<Plain>());
  EXPECT_NE(c, a);

  SetLastError(0);
  EXPECT_FALSE(CloseHandle(a));  // closed
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x7777770)));  // unknown
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE key = qx::handles::Insert(std::make_shared<KeyLike>());
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(key));  // wrong kind
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(qx::handles::Get<KeyLike>(key));
  EXPECT_FALSE(qx::handles::Get<Plain>(key));
  EXPECT_TRUE(CloseHandle(b));
  EXPECT_TRUE(CloseHandle(c));
}

TEST(LastError, IsPerThread) {
  SetLastError(5);
  DWORD other = 0;
  std::thread([&] {
    other = GetLastError();
    SetLastError(87);
  }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(ThreadId, DiffersBetweenThreads) {
  DWORD mine = GetCurrentThreadId();
  DWORD theirs = 0;
  std::thread([&] { theirs = GetCurrentThreadId(); }).join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(mine, theirs);
}

}  // namespace
