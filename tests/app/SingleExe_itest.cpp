// The single-instance guard against a first instance in this process or in `qxdev start instance`.
#include "SingleExe.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "qx/clock.h"
#include "qx/testing.h"
#include "qxdev_child.h"

namespace {

const wchar_t kMutex[] = L"MUTEX_QXRENEWSYSTEM";
const wchar_t kClass[] = L"MainClsQXSysReNew";
const wchar_t kTitle[] = L"栖云重装助手";

// Set up as start-up sets it up.
void SetUpAsStartUp(CSingleExe& guard, const wchar_t* mutex = kMutex) {
  guard.setMutexName(mutex);
  guard.setWndClassName(kClass);
  guard.setWndTitle(kTitle);
  guard.setWaitTime(3000);
}

// A minimised top-level window of this thread.
HWND MinimisedWindow(const wchar_t* title) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, kClass, title, WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(w, SW_SHOWMINIMIZED);
  return w;
}

TEST(SingleExe, DefaultsBeforeAnySetter) {
  CSingleExe guard;
  EXPECT_EQ(guard.getWaitTime(), 120000);
  EXPECT_TRUE(guard.getActivate());
  EXPECT_EQ(guard.getHandle(), nullptr);
  EXPECT_TRUE(guard.getMutexName().empty());
  guard.setWndTitle(kTitle);
  guard.setWaitTime(5);
  guard.reset();
  EXPECT_EQ(guard.getWaitTime(), 120000);
  EXPECT_EQ(guard.getWndTitle(), kTitle);  // reset keeps the title
}

TEST(SingleExe, TwoChecksInOneProcessBothPass) {
  qx::test::TempMachine m;
  CSingleExe guard;
  SetUpAsStartUp(guard);
  EXPECT_TRUE(guard.check());
  EXPECT_TRUE(guard.check());
  EXPECT_NE(guard.getHandle(), nullptr);
  EXPECT_TRUE(guard.release());
  EXPECT_EQ(guard.getHandle(), nullptr);
}

TEST(SingleExe, ASecondProcessIsRefusedAndTheFirstWindowRestoredInFront) {
  qx::test::TempMachine m;
  qx::test::QxdevChild first({"start", "instance", "--hold", "600000"});
  ASSERT_EQ(first.Line(), "first instance");
  HWND main = FindWindowW(kClass, kTitle);
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(IsIconic(main));
  CSingleExe second;
  SetUpAsStartUp(second);
  EXPECT_FALSE(second.check());
  EXPECT_EQ(first.Line(), "restored, in front");
  EXPECT_FALSE(IsIconic(main));
  EXPECT_EQ(GetForegroundWindow(), main);
}

TEST(SingleExe, ASecondStartOfQxdevEndsWithOneAndNamesTheWindow) {
  qx::test::TempMachine m;
  qx::test::QxdevChild first({"start", "instance", "--hold", "600000"});
  ASSERT_EQ(first.Line(), "first instance");
  qx::test::QxdevChild second({"start", "instance"});
  EXPECT_EQ(second.Line(), "another instance: brought 栖云重装助手 to the front");
  EXPECT_EQ(second.Wait(), 1);
}

// The first instance is still on its splash: the second looks for 3,000 clock ms and shows nothing.
TEST(SingleExe, WithoutTheWindowTheSecondLooksForTheWaitAndActivatesNothing) {
  qx::test::TempMachine m(qx::machine::Json{{"clock", {{"mode", "manual"}}}});
  CSingleExe first;
  SetUpAsStartUp(first);
  ASSERT_TRUE(first.check());
  HWND other = MinimisedWindow(L"another title");
  const HWND foreground = GetForegroundWindow();
  std::atomic<bool> done{false}, answer{true};
  std::thread second([&] {
    CSingleExe guard;
    SetUpAsStartUp(guard);
    answer = guard.check();
    done = true;
  });
  uint64_t advanced = 0;
  while (!done) {
    if (qx::clock::Waiters() < 1) {
      std::this_thread::yield();
      continue;
    }
    qx::clock::Advance(100);
    advanced += 100;
  }
  second.join();
  EXPECT_FALSE(answer);
  EXPECT_GE(advanced, 3000u);
  EXPECT_LE(advanced, 3100u);
  EXPECT_TRUE(IsIconic(other));
  EXPECT_EQ(GetForegroundWindow(), foreground);
  DestroyWindow(other);
}

TEST(SingleExe, AnInvalidNameFailsWithoutLookingForTheWindow) {
  qx::test::TempMachine m;
  HWND main = MinimisedWindow(kTitle);
  CSingleExe guard;
  SetUpAsStartUp(guard, L"bad\\name");
  EXPECT_FALSE(guard.check());
  EXPECT_EQ(guard.getHandle(), nullptr);
  EXPECT_TRUE(IsIconic(main));
  DestroyWindow(main);
}

TEST(SingleExe, AKilledFirstInstanceFreesTheName) {
  qx::test::TempMachine m;
  qx::test::QxdevChild first({"start", "instance", "--hold", "600000"});
  ASSERT_EQ(first.Line(), "first instance");
  first.Kill();  // SIGKILL: no clean-up of its own
  CSingleExe guard;
  SetUpAsStartUp(guard);
  EXPECT_TRUE(guard.check());
}

}  // namespace
