// Following another process's window over its hook pipe: `qxdev hook serve` and `qxdev ui
// window-host` are the other processes; this process's main thread is the UI thread.
#include "CHookWndProc/HookPipe.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../ui/task_window.h"
#include "CHookWndProc/CHookWndProc.h"
#include "qx/clock.h"
#include "qx/testing.h"
#include "qxdev_child.h"

namespace {

using qx::test::QxdevChild;

struct Seen {
  HWND hwnd;
  uint32_t msg;
  uint64_t wParam;
  int64_t lParam;
  bool onUi;
};

// Notes what a handler was given, on which thread.
class Recorder {
 public:
  HookHandler Handler() {
    return [this](HWND h, uint32_t m, uint64_t w, int64_t l) -> int64_t {
      seen.push_back(Seen{h, m, w, l, GetCurrentThreadId() == ui_});
      return 1;
    };
  }
  bool Saw(uint32_t msg, HWND hwnd) const {
    for (const Seen& s : seen)
      if (s.msg == msg && s.hwnd == hwnd) return true;
    return false;
  }
  std::vector<Seen> seen;  // the UI thread's

 private:
  DWORD ui_ = GetCurrentThreadId();
};

// Pumps the UI thread until `done` holds. The reader's deliveries are sent: served inside a look
// at the queue, which GetMessageW would not return from.
template <class F>
void PumpUntil(F done) {
  while (!done()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
}

HWND HandleOf(const std::string& line) {
  unsigned long h = 0;
  return std::sscanf(line.c_str(), "hwnd=%lx", &h) == 1 ? reinterpret_cast<HWND>(h) : nullptr;
}

// The server's window, once it says it is ready.
HWND Served(QxdevChild& server) {
  auto lines = server.LinesUntil("ready");
  return lines.empty() ? nullptr : HandleOf(lines.front());
}

TEST(CrossProcessHooks, TwoClientsGetTheReplyAndEveryRecordOnTheUiThreadUntilTheServerEnds) {
  qx::test::TempMachine machine;
  CMainThreadDispatcher::Instance().SetWindow(MakeTaskWindow());
  QxdevChild server({"hook", "serve", "QxHookClass", "Followed"});
  const HWND window = Served(server);
  ASSERT_TRUE(window);
  Recorder one, two;
  CHookWndBinder first, second;
  ASSERT_EQ(first.Hook(window, one.Handler(), {}), 0);
  ASSERT_EQ(second.Hook(window, two.Handler(), {}), 0);

  // A move waits for the UI thread's handler; the sent message's result is the window's own.
  EXPECT_TRUE(SetWindowPos(window, nullptr, 100, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(SendMessageW(window, WM_APP + 1, 2, 3), 5);
  for (Recorder* r : {&one, &two}) {
    PumpUntil([&] { return r->Saw(WM_APP + 1, window); });
    bool moved = false;
    for (const Seen& s : r->seen) {
      EXPECT_TRUE(s.onUi);
      moved = moved || (s.msg == WM_MOVE && s.lParam == MAKELPARAM(100, 200));
      if (s.msg == WM_APP + 1) {
        EXPECT_EQ(s.wParam, 2u);
        EXPECT_EQ(s.lParam, 3);
      }
    }
    EXPECT_TRUE(moved);
  }

  // The host ends with its window: both hear WM_CLOSE, WM_DESTROY, then the null window's WM_CLOSE.
  EXPECT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  for (Recorder* r : {&one, &two}) {
    PumpUntil([&] { return r->Saw(WM_CLOSE, nullptr); });
    EXPECT_TRUE(r->Saw(WM_CLOSE, window));
    EXPECT_TRUE(r->Saw(WM_DESTROY, window));
    EXPECT_EQ(r->seen.back().hwnd, nullptr);
  }
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_EQ(first.Unhook(), -1);  // the window is gone
}

TEST(CrossProcessHooks, WithoutAServerTheHookFailsAfterFiveClockSeconds) {
  qx::test::TempMachine machine(qx::machine::Json{{"clock", {{"mode", "manual"}}}});
  QxdevChild host({"ui", "window-host", "QxLonelyClass", "No server", "--no-pump"});
  const HWND window = Served(host);
  ASSERT_TRUE(window);
  std::atomic<int> result{1};
  std::thread ui([&] {
    CHookWndBinder binder;
    result = binder.Hook(window, [](HWND, uint32_t, uint64_t, int64_t) -> int64_t { return 1; }, {});
  });
  uint64_t advanced = 0;
  while (result == 1) {
    if (qx::clock::Waiters() >= 1 && qx::clock::Advance(200)) advanced += 200;
    std::this_thread::yield();
  }
  ui.join();
  EXPECT_EQ(result, -1);
  EXPECT_GE(advanced, 4800u);  // 25 tries, 200 ms apart
}

// A raw client of a server: one record each way.
class RawClient {
 public:
  explicit RawClient(DWORD pid) {
    pipe_ = CreateFileW(HookPipeName(pid).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr);
  }
  ~RawClient() { CloseHandle(pipe_); }
  bool Ok() const { return pipe_ != INVALID_HANDLE_VALUE; }
  HookMessage Ask(int32_t type, HWND window) {
    HookMessage request;
    request.type = type;
    request.window = reinterpret_cast<uintptr_t>(window);
    EXPECT_TRUE(OverlappedWrite(pipe_, request, 2000));
    HookMessage reply;
    reply.type = -1;
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD got = 0;
    if (!ReadFile(pipe_, &reply, sizeof reply, &got, &ov) && GetLastError() == ERROR_IO_PENDING)
      GetOverlappedResult(pipe_, &ov, &got, TRUE);
    CloseHandle(ov.hEvent);
    EXPECT_EQ(got, sizeof reply);
    return reply;
  }

 private:
  HANDLE pipe_;
};

TEST(CrossProcessHooks, AServerBindsOnlyItsOwnProcessesWindows) {
  qx::test::TempMachine machine;
  QxdevChild server({"hook", "serve", "QxHookClass", "Server"});
  QxdevChild other({"ui", "window-host", "QxOtherClass", "Third", "--no-pump"});
  const HWND own = Served(server), third = Served(other);
  ASSERT_TRUE(own && third);
  DWORD pid = 0;
  ASSERT_TRUE(GetWindowThreadProcessId(own, &pid));
  RawClient client(pid);
  ASSERT_TRUE(client.Ok());
  const struct {
    const char* what;
    HWND window;
    int32_t result;
  } cases[] = {{"a third process's window", third, -1}, {"the server's own window", own, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HookMessage reply = client.Ask(0, c.window);
    EXPECT_EQ(reply.type, 0);
    EXPECT_EQ(reply.result, c.result);
    EXPECT_EQ(reply.window, reinterpret_cast<uintptr_t>(c.window));
  }
}

}  // namespace
