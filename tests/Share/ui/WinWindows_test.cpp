// The window functions of WinHelper.h.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "WinHelper.h"
#include "qx/clock.h"
#include "qx/testing.h"
#include "task_window.h"

namespace {

HWND Titled(const wchar_t* title, int w = 200, int h = 100) {
  HWND hwnd = MakeTaskWindow();
  SetWindowTextW(hwnd, title);
  MoveWindow(hwnd, 5, 5, w, h, TRUE);
  return hwnd;
}

TEST(WindowFunctions, CentresInARectAndOnTheMonitorsWorkArea) {
  HWND w = Titled(L"c");
  EXPECT_TRUE(CenterWindowInRect(w, RECT{0, 0, 1920, 1040}, false, false));
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 860);
  EXPECT_EQ(r.top, 470);
  EXPECT_EQ(r.right, 1060);
  EXPECT_FALSE(CenterWindowInRect(w, RECT{0, 0, 1920, 1040}, false, false));
  EXPECT_TRUE(CenterWindowInRect(w, RECT{0, 0, 1920, 1040}, false, true));
  MoveWindow(w, 0, 0, 200, 100, TRUE);
  EXPECT_TRUE(CenterWindowOnMonitor(w, true, false));  // 1920 x 1080 less the task bar
  GetWindowRect(w, &r);
  EXPECT_EQ(r.top, 470);
  HWND big = Titled(L"big", 400, 300);
  MoveWindow(big, 100, 100, 400, 300, TRUE);
  EXPECT_TRUE(CenterWindowOnWindow(w, big, false, false));
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.top, 200);
  DestroyWindow(w);
  DestroyWindow(big);
}

TEST(WindowFunctions, FindsByTitleAloneAndReadsTexts) {
  HWND w = Titled(L"Only The Title");
  EXPECT_EQ(FindWindowByName(L"", L"Only The Title"), w);
  EXPECT_EQ(FindWindowByName(L"QxTaskWindow", L""), FindWindowW(L"QxTaskWindow", nullptr));
  EXPECT_EQ(WaitForWindow(L"", L"Nobody", 0), nullptr);
  EXPECT_EQ(GetWindowClassName(w), L"QxTaskWindow");
  EXPECT_EQ(GetWindowTextStrA(w), "Only The Title");
  EXPECT_EQ(GetWindowTextStr(nullptr), L"");
  EXPECT_EQ(GetWindowTextTimeout(w, 100), L"Only The Title");
  DestroyWindow(w);
}

TEST(WindowFunctions, WaitForWindowLooksEveryHundredMilliseconds) {
  qx::test::TempMachine machine(qx::machine::Json{{"clock", {{"mode", "manual"}}}});
  for (bool madeInTime : {true, false}) {
    std::atomic<bool> done{false};
    std::thread maker([&] {
      HWND made = nullptr;
      for (int advance = 1; advance <= 3; ++advance) {
        while (qx::clock::Waiters() < 1 && !done) std::this_thread::yield();
        if (done) break;
        if (madeInTime && advance == 3) made = Titled(L"Late");  // before the fourth look
        qx::clock::Advance(100);
      }
      while (!done) std::this_thread::yield();
      if (made) DestroyWindow(made);
    });
    HWND found = WaitForWindow(L"", L"Late", 250);
    done = true;
    maker.join();
    EXPECT_EQ(found != nullptr, madeInTime);
  }
}

TEST(WindowFunctions, TextTimeoutFromAThreadThatDoesNotPump) {
  qx::test::TempMachine machine(qx::machine::Json{{"clock", {{"mode", "manual"}}}});
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr), leave = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND w = nullptr;
  std::thread busy([&] {
    w = Titled(L"Busy");
    SetEvent(made);
    WaitForSingleObject(leave, INFINITE);
  });
  WaitForSingleObject(made, INFINITE);
  std::thread ticker([] {
    while (qx::clock::Waiters() < 1) std::this_thread::yield();
    qx::clock::Advance(500);
  });
  EXPECT_EQ(GetWindowTextTimeout(w, 500), L"");
  ticker.join();
  SetEvent(leave);
  busy.join();
  CloseHandle(made);
  CloseHandle(leave);
}

TEST(WindowFunctions, ForceForegroundRestoresAndBringsForwardAlsoFromAnotherThread) {
  HWND w = Titled(L"Target"), other = Titled(L"Other");
  ShowWindow(w, SW_MINIMIZE);
  ShowWindow(other, SW_SHOW);
  ForceForegroundWindow(w);
  EXPECT_FALSE(IsIconic(w));
  EXPECT_EQ(GetForegroundWindow(), w);
  EXPECT_EQ(FindWindowByName(L"", L""), w);  // top of the z-order

  ShowWindow(w, SW_MINIMIZE);
  SetForegroundWindow(other);
  std::atomic<bool> done{false};
  std::thread helper([&] {
    ForceForegroundWindow(w);
    done = true;
  });
  while (!done) {  // the helper's calls are served here
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    std::this_thread::yield();
  }
  helper.join();
  EXPECT_EQ(GetForegroundWindow(), w);
  EXPECT_FALSE(IsIconic(w));
  EXPECT_TRUE(ActivateWindowZOrder(other, nullptr));
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_TRUE(ShowAndActivateWindow(w, nullptr, 0, nullptr));
  HideWindowMinimized(w);
  EXPECT_FALSE(IsWindowVisible(w));
  DestroyWindow(w);
  DestroyWindow(other);
}

TEST(WindowFunctions, ParentsChangeOnlyWhenDifferent) {
  HWND parent = Titled(L"p"), child = Titled(L"c");
  EXPECT_EQ(SetParentWindow(child, parent), GetDesktopWindow());
  EXPECT_EQ(GetParent(child), parent);
  SetParentIfChanged(child, parent);
  EXPECT_EQ(GetParent(child), parent);
  SetParentIfChanged(child, nullptr);
  EXPECT_EQ(GetParent(child), nullptr);
  DestroyWindow(child);
  DestroyWindow(parent);
}

}  // namespace
