// Cross-thread sends: where they are served, and what ends them.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "qx/testing.h"
#include "test_window.h"

using qx::test::AdvanceWhenWaiting;
using qx::test::MakeWindow;
using qx::test::PumpUntil;

namespace {

constexpr UINT kAsk = WM_APP + 1;

struct Event {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Event() { CloseHandle(h); }
};

// A window that answers kAsk with 42 and notes where it did.
struct Answerer {
  bool served = false;
  DWORD servedOn = 0;
  HWND hwnd = MakeWindow([this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m != kAsk) return DefWindowProcW(h, m, w, l);
    served = true;
    servedOn = GetCurrentThreadId();
    return 42;
  });
  ~Answerer() { DestroyWindow(hwnd); }
};

TEST(SendMessage, SameThreadCallsTheProcedureDirectly) {
  Answerer a;
  EXPECT_EQ(SendMessageW(a.hwnd, kAsk, 0, 0), 42);
  EXPECT_EQ(a.servedOn, GetCurrentThreadId());
}

TEST(SendMessage, ServedInALoopNestedThreeDeep) {
  Event ready;
  int depth = 0, servedAt = -1;
  bool served = false;
  HWND w = MakeWindow([&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_APP + 2) {
      ++depth;
      if (depth < 3)
        PostMessageW(h, WM_APP + 2, 0, 0);
      else
        SetEvent(ready.h);
      PumpUntil([&] { return served; });
      --depth;
      return 0;
    }
    if (m == kAsk) {
      served = true, servedAt = depth;
      return 42;
    }
    return DefWindowProcW(h, m, wp, lp);
  });
  LRESULT got = 0;
  std::thread worker([&] {
    WaitForSingleObject(ready.h, INFINITE);
    got = SendMessageW(w, kAsk, 0, 0);
    PostMessageW(w, WM_NULL, 0, 0);  // wakes the loops to see it
  });
  PostMessageW(w, WM_APP + 2, 0, 0);
  PumpUntil([&] { return served; });
  worker.join();
  EXPECT_EQ(got, 42);
  EXPECT_EQ(servedAt, 3);
  DestroyWindow(w);
}

TEST(SendMessage, MsgWaitSeesItAndAFilteredNoRemovePeekServesIt) {
  Answerer a;
  LRESULT got = 0;
  std::thread worker([&] { got = SendMessageW(a.hwnd, kAsk, 0, 0); });
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_SENDMESSAGE, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(a.served);  // a wait only reports it
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, a.hwnd, WM_USER, WM_USER, PM_NOREMOVE));
  EXPECT_TRUE(a.served);
  worker.join();
  EXPECT_EQ(got, 42);
  EXPECT_EQ(a.servedOn, GetCurrentThreadId());
}

TEST(SendMessage, ServedInWaitMessage) {
  Answerer a;
  std::thread worker([&] { SendMessageW(a.hwnd, kAsk, 0, 0); });
  while (!a.served) WaitMessage();
  worker.join();
}

TEST(SendMessage, TwoThreadsSendingToEachOtherServeEachOther) {
  Answerer mine;
  Event made;
  HWND theirs = nullptr;
  std::atomic<bool> stop{false};
  LRESULT theyGot = 0;
  std::thread other([&] {
    Answerer a;
    theirs = a.hwnd;
    SetEvent(made.h);
    theyGot = SendMessageW(mine.hwnd, kAsk, 0, 0);  // while we send to them
    PumpUntil([&] { return stop.load(); });
  });
  WaitForSingleObject(made.h, INFINITE);
  EXPECT_EQ(SendMessageW(theirs, kAsk, 0, 0), 42);
  stop = true;
  PostMessageW(theirs, WM_NULL, 0, 0);
  other.join();
  EXPECT_EQ(theyGot, 42);
  EXPECT_TRUE(mine.served);
}

TEST(SendMessage, AReceiverThatSendsServesWhileItWaits) {
  Answerer mine;
  std::atomic<bool> stop{false};
  Event made;
  HWND relay = nullptr;
  std::thread other([&] {
    // Its answer asks us first: we serve that inside our own send.
    relay = MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == kAsk) return SendMessageW(mine.hwnd, kAsk, 0, 0) + 1;
      return DefWindowProcW(h, m, w, l);
    });
    SetEvent(made.h);
    PumpUntil([&] { return stop.load(); });
    DestroyWindow(relay);
  });
  WaitForSingleObject(made.h, INFINITE);
  EXPECT_EQ(SendMessageW(relay, kAsk, 0, 0), 43);
  stop = true;
  PostMessageW(relay, WM_NULL, 0, 0);
  other.join();
}

TEST(SendMessage, NotServedInAPlainWaitAndTimesOut) {
  qx::test::TempMachine machine(qx::machine::Json{{"clock", {{"mode", "manual"}}}});
  Answerer a;
  Event done;
  DWORD error = 0;
  LRESULT ok = 1;
  std::thread worker([&] {
    DWORD_PTR r = 0;
    ok = SendMessageTimeoutW(a.hwnd, kAsk, 0, 0, SMTO_NORMAL, 1000, &r);
    error = GetLastError();
    SetEvent(done.h);
  });
  std::thread ticker([] { AdvanceWhenWaiting(1, 1000); });
  EXPECT_EQ(WaitForSingleObject(done.h, INFINITE), WAIT_OBJECT_0);
  worker.join(), ticker.join();
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_FALSE(a.served);  // given up, so never served
}

TEST(SendMessage, BlockServesNoIncomingSend) {
  qx::test::TempMachine machine(qx::machine::Json{{"clock", {{"mode", "manual"}}}});
  Answerer mine;
  Event made;
  std::atomic<bool> stop{false};
  HWND relay = nullptr;
  DWORD innerError = 0;
  std::thread other([&] {
    relay = MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m != kAsk) return DefWindowProcW(h, m, w, l);
      DWORD_PTR r = 0;
      LRESULT ok = SendMessageTimeoutW(mine.hwnd, kAsk, 0, 0, SMTO_NORMAL, 500, &r);
      innerError = ok ? 0 : GetLastError();
      return 7;
    });
    SetEvent(made.h);
    PumpUntil([&] { return stop.load(); });
    DestroyWindow(relay);
  });
  WaitForSingleObject(made.h, INFINITE);
  std::thread ticker([] { AdvanceWhenWaiting(2, 500); });
  DWORD_PTR r = 0;
  EXPECT_TRUE(SendMessageTimeoutW(relay, kAsk, 0, 0, SMTO_BLOCK, 1000, &r));
  EXPECT_EQ(r, 7u);
  ticker.join();
  stop = true;
  PostMessageW(relay, WM_NULL, 0, 0);
  other.join();
  EXPECT_EQ(innerError, static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_FALSE(mine.served);
}

TEST(SendMessage, ADeadWindowAnswersAtOnce) {
  HWND w = MakeWindow();
  DestroyWindow(w);
  SetLastError(0);
  EXPECT_EQ(SendMessageW(w, kAsk, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(SendMessage, AWaitingSendEndsWhenItsWindowIsDestroyed) {
  Answerer a;
  LRESULT got = 1;
  DWORD error = 0;
  std::thread worker([&] {
    got = SendMessageW(a.hwnd, kAsk, 0, 0);
    error = GetLastError();
  });
  MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_SENDMESSAGE, 0);
  DestroyWindow(a.hwnd);
  worker.join();
  EXPECT_EQ(got, 0);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(a.served);
}

TEST(SendMessage, AWaitingSendEndsWhenTheReceiverThreadEnds) {
  Event made;
  HWND w = nullptr;
  std::thread receiver([&] {
    w = MakeWindow();
    SetEvent(made.h);
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_SENDMESSAGE, 0);
  });
  WaitForSingleObject(made.h, INFINITE);
  SetLastError(0);
  EXPECT_EQ(SendMessageW(w, kAsk, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  receiver.join();
  EXPECT_FALSE(IsWindow(w));
}

TEST(PostMessage, ADestroyedWindowFailsAndItsQueuedMessagesAreDropped) {
  HWND w = MakeWindow();
  ASSERT_TRUE(PostMessageW(w, kAsk, 0, 0));
  DestroyWindow(w);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PostMessageW(w, kAsk, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(PostMessage, QuitPostedToAWindowEndsGetMessage) {
  HWND w = MakeWindow();
  PostMessageW(w, WM_QUIT, 5, 0);
  MSG m;
  EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.wParam, 5u);
  DestroyWindow(w);
}

}  // namespace
