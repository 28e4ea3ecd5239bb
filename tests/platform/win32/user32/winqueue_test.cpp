// Retrieval order, filters, limits, timers and the "new input" rule of the message queue.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "qx/clock.h"
#include "qx/testing.h"
#include "qx/ui.h"
#include "test_window.h"

using qx::test::MakeWindow;

namespace {

class ManualClock : public ::testing::Test {
 protected:
  qx::test::TempMachine machine_{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
};

// Takes every message there is now, dispatching each; sent ones show up through the procedure.
void Drain(std::vector<UINT>& seen) {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    seen.push_back(m.message);
    if (m.message != WM_QUIT) DispatchMessageW(&m);
  }
}

TEST_F(ManualClock, SentBeforePostedInOrderThenQuitThenOneTimer) {
  std::vector<UINT> seen;
  HWND w = MakeWindow([&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_APP + 9) seen.push_back(m);
    return DefWindowProcW(h, m, wp, lp);
  });
  SetTimer(w, 1, 20, nullptr);
  PostMessageW(w, WM_APP + 1, 0, 0);
  PostQuitMessage(3);
  PostMessageW(w, WM_APP + 2, 0, 0);
  qx::clock::Advance(100);  // five periods gone: still one WM_TIMER
  std::thread sender([&] { SendMessageW(w, WM_APP + 9, 0, 0); });
  MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
  Drain(seen);
  sender.join();
  EXPECT_EQ(seen, (std::vector<UINT>{WM_APP + 9, WM_APP + 1, WM_APP + 2, WM_QUIT, WM_TIMER}));
  DestroyWindow(w);
}

TEST_F(ManualClock, TimersRunAtTenMillisecondsAtLeastAndKillTimerDropsAPendingOne) {
  HWND w = MakeWindow();
  MSG m;
  SetTimer(w, 1, 1, nullptr);
  qx::clock::Advance(9);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  qx::clock::Advance(1);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(m.wParam, 1u);
  qx::clock::Advance(10);
  KillTimer(w, 1);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(w);
}

TEST_F(ManualClock, ARestartedTimerCountsFromTheRestart) {
  HWND w = MakeWindow();
  MSG m;
  SetTimer(w, 4, 100, nullptr);
  qx::clock::Advance(60);
  SetTimer(w, 4, 100, nullptr);
  qx::clock::Advance(60);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  qx::clock::Advance(40);
  EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(w);
}

TEST_F(ManualClock, GetMessageWakesForATimerAndDispatchCallsItsProc) {
  static int calls = 0;
  UINT_PTR id = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
  std::thread ticker([] { qx::test::AdvanceWhenWaiting(1, 50); });
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  ticker.join();
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  DispatchMessageW(&m);
  EXPECT_EQ(calls, 1);
  KillTimer(nullptr, id);
}

TEST(MessageQueue, QuitPassesAnyFilter) {
  PostQuitMessage(0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_APP, WM_APP, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
}

TEST(MessageQueue, ABadWindowFilterGivesMinusOne) {
  HWND w = MakeWindow();
  DestroyWindow(w);
  MSG m;
  EXPECT_EQ(GetMessageW(&m, w, 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(MessageQueue, TheTenThousandAndFirstPostFails) {
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(PostMessageW(nullptr, WM_APP, 0, 0)) << i;
  EXPECT_FALSE(PostMessageW(nullptr, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(MessageQueue, ThreadMessagesAndThreadsWithoutAQueue) {
  DWORD tid = 0;
  std::thread bare([&] { tid = GetCurrentThreadId(); });
  bare.join();
  EXPECT_FALSE(PostThreadMessageW(tid, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 1, 2));
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(DispatchMessageW(&m), 0);
}

TEST(MessageQueue, OnlyNewInputWakesWithoutInputAvailable) {
  PostMessageW(nullptr, WM_APP, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));  // looked: no longer new
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
  PostMessageW(nullptr, WM_APP, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);  // the handle first
  CloseHandle(e);
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(MessageQueue, ADestroyedWindowLeavesNoPaintPending) {
  HWND w = MakeWindow();
  InvalidateRect(w, nullptr, FALSE);
  DestroyWindow(w);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_PAINT, MWMO_INPUTAVAILABLE),
            static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(MessageQueue, TranslateMessageMakesCharacters) {
  struct Case {
    WPARAM vk;
    WPARAM ch;
  };
  for (Case c : {Case{'7', '7'}, Case{'Q', 'q'}, Case{VK_SPACE, ' '}, Case{VK_RETURN, '\r'}, Case{VK_BACK, 8},
                 Case{VK_TAB, '\t'}, Case{VK_ESCAPE, 27}, Case{VK_SHIFT, 0}}) {
    MSG key{nullptr, WM_KEYDOWN, c.vk, 0, 0, {}};
    EXPECT_EQ(TranslateMessage(&key), c.ch ? TRUE : FALSE) << c.vk;
    MSG m;
    if (!c.ch) {
      EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
      continue;
    }
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(m.wParam, c.ch);
  }
}

// WM_PAINT comes after posted messages and before timers, once however often the window was
// invalidated, and stays until the window validates itself; UpdateWindow paints at once.
TEST_F(ManualClock, PaintAfterPostsBeforeTimersUntilValidated) {
  int paints = 0;
  HWND w = MakeWindow([&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_PAINT) ++paints;
    return DefWindowProcW(h, m, wp, lp);
  });
  SetTimer(w, 1, 10, nullptr);
  qx::clock::Advance(10);
  for (int i = 0; i < 3; ++i) InvalidateRect(w, nullptr, FALSE);
  PostMessageW(w, WM_APP + 1, 0, 0);
  std::vector<UINT> seen;
  Drain(seen);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_APP + 1, WM_PAINT, WM_TIMER}));
  EXPECT_EQ(paints, 1);
  InvalidateRect(w, nullptr, FALSE);
  EXPECT_TRUE(UpdateWindow(w));
  EXPECT_EQ(paints, 2);
  EXPECT_TRUE(UpdateWindow(w));  // nothing pending: no paint
  EXPECT_EQ(paints, 2);
  InvalidateRect(w, nullptr, FALSE);
  ValidateRect(w, nullptr);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
  DestroyWindow(w);
  EXPECT_FALSE(InvalidateRect(w, nullptr, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// The pixels of a 100 x 100 client area that the rectangles cover.
std::vector<bool> Covered(const std::vector<RECT>& rects) {
  std::vector<bool> px(100 * 100);
  for (const RECT& r : rects)
    for (LONG y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, 100); ++y)
      for (LONG x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, 100); ++x) px[y * 100 + x] = true;
  return px;
}

// The update region is what was invalidated less what was validated, inside the client area,
// compared as the pixels it covers; a window has a WM_PAINT pending exactly while it is not empty,
// and taking the region validates it.
TEST(MessageQueue, TheUpdateRegionIsTheInvalidatedLessTheValidatedInsideTheClientArea) {
  enum Kind { kAdd, kAddAll, kCut, kCutAll };
  struct Op {
    Kind kind;
    RECT rc;
  };
  struct Case {
    const char* what;
    std::vector<Op> ops;
    std::vector<RECT> want;
  } cases[] = {
      {"two apart", {{kAdd, {0, 0, 10, 10}}, {kAdd, {50, 50, 60, 70}}}, {{0, 0, 10, 10}, {50, 50, 60, 70}}},
      {"overlapping", {{kAdd, {0, 0, 20, 20}}, {kAdd, {10, 10, 30, 30}}}, {{0, 0, 20, 20}, {10, 10, 30, 30}}},
      {"one inside another", {{kAdd, {10, 10, 12, 12}}, {kAdd, {0, 0, 40, 40}}}, {{0, 0, 40, 40}}},
      {"cut to the client area", {{kAdd, {-10, 90, 200, 120}}}, {{0, 90, 100, 100}}},
      {"outside", {{kAdd, {100, 0, 150, 50}}}, {}},
      {"empty", {{kAdd, {5, 5, 5, 20}}}, {}},
      {"whole", {{kAdd, {1, 1, 2, 2}}, {kAddAll, {}}}, {{0, 0, 100, 100}}},
      {"whole less a hole",
       {{kAddAll, {}}, {kCut, {10, 10, 90, 90}}},
       {{0, 0, 100, 10}, {0, 90, 100, 100}, {0, 0, 10, 100}, {90, 0, 100, 100}}},
      {"a part validated", {{kAdd, {0, 0, 50, 50}}, {kCut, {0, 0, 50, 25}}}, {{0, 25, 50, 50}}},
      {"all validated", {{kAdd, {0, 0, 50, 50}}, {kAdd, {60, 60, 70, 70}}, {kCutAll, {}}}, {}},
      {"validated outside", {{kAdd, {0, 0, 50, 50}}, {kCut, {60, 60, 70, 70}}}, {{0, 0, 50, 50}}},
  };
  HWND w = MakeWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Op& op : c.ops) {
      const RECT* rc = op.kind == kAdd || op.kind == kCut ? &op.rc : nullptr;
      EXPECT_TRUE(op.kind == kAdd || op.kind == kAddAll ? InvalidateRect(w, rc, FALSE) : ValidateRect(w, rc));
    }
    MSG m;
    EXPECT_EQ(PeekMessageW(&m, w, WM_PAINT, WM_PAINT, PM_NOREMOVE) != FALSE, !c.want.empty());
    const std::vector<RECT> got = qx::ui::TakeUpdateRegion(w);
    for (const RECT& r : got) EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 100 && r.bottom <= 100);
    EXPECT_EQ(Covered(got), Covered(c.want));
    EXPECT_FALSE(PeekMessageW(&m, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  }
  DestroyWindow(w);
  EXPECT_TRUE(qx::ui::TakeUpdateRegion(w).empty());
}

// Many small rectangles are kept as a few that cover them all.
TEST(MessageQueue, ManyInvalidatedRectanglesBecomeAFewCoveringThemAll) {
  HWND w = MakeWindow();
  std::vector<RECT> given;
  for (int i = 0; i < 50; ++i) {
    RECT r{(i * 37) % 95, (i * 53) % 95, (i * 37) % 95 + 3, (i * 53) % 95 + 4};
    given.push_back(r);
    InvalidateRect(w, &r, FALSE);
  }
  const std::vector<RECT> got = qx::ui::TakeUpdateRegion(w);
  EXPECT_LE(got.size(), 16u);
  const std::vector<bool> want = Covered(given), have = Covered(got);
  for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(!want[i] || have[i]) << "pixel " << i % 100 << "," << i / 100;
  DestroyWindow(w);
}

TEST_F(ManualClock, WindowFromPointTakesTheTopVisibleWindow) {
  HWND low = MakeWindow();
  HWND high = MakeWindow();
  SetWindowPos(low, HWND_TOP, 0, 0, 100, 100, SWP_SHOWWINDOW);
  SetWindowPos(high, HWND_TOP, 50, 50, 100, 100, SWP_SHOWWINDOW);
  EXPECT_EQ(WindowFromPoint(POINT{60, 60}), high);
  EXPECT_EQ(WindowFromPoint(POINT{10, 10}), low);
  ShowWindow(high, SW_HIDE);
  EXPECT_EQ(WindowFromPoint(POINT{60, 60}), low);
  EXPECT_EQ(WindowFromPoint(POINT{500, 500}), nullptr);
  DestroyWindow(low);
  DestroyWindow(high);
}

}  // namespace
