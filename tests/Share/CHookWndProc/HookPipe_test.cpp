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
        const uint64_t wParam = s.wParam;  // records are packed: read members by value
        const int64_t lParam = s.lParam;
        EXPECT_EQ(wParam, 2u);
        EXPECT_EQ(lParam, 3);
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

// A raw client of a server: records written and read one at a time.
class RawClient {
 public:
  // Tries again while every instance is taken: the server makes the next one after a connect.
  explicit RawClient(DWORD pid) {
    for (int tries = 0; tries < 1000; ++tries) {
      pipe_ = CreateFileW(HookPipeName(pid).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
      if (pipe_ != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return;
      std::this_thread::yield();
    }
  }
  ~RawClient() { CloseHandle(pipe_); }
  bool Ok() const { return pipe_ != INVALID_HANDLE_VALUE; }
  bool Write(int32_t type, HWND window) {
    HookMessage request;
    request.type = type;
    request.window = reinterpret_cast<uintptr_t>(window);
    return OverlappedWrite(pipe_, request, 2000);
  }
  // The next record; type -1 when the pipe ended.
  HookMessage Read() {
    HookMessage record;
    record.type = -1;
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD got = 0;
    if (!ReadFile(pipe_, &record, sizeof record, &got, &ov) && GetLastError() == ERROR_IO_PENDING)
      GetOverlappedResult(pipe_, &ov, &got, TRUE);
    CloseHandle(ov.hEvent);
    if (got != sizeof record) record.type = -1;
    return record;
  }
  HookMessage Ask(int32_t type, HWND window) {
    EXPECT_TRUE(Write(type, window));
    return Read();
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
    ASSERT_EQ(reply.type, 0);
    EXPECT_EQ(reply.result, c.result);
    EXPECT_EQ(uint64_t{reply.window}, reinterpret_cast<uintptr_t>(c.window));
  }
}

constexpr UINT kProbe = WM_APP + 7;

// A worker thread's window that this process's hook server binds; its procedure ignores WM_CLOSE.
class ServedWindow {
 public:
  ServedWindow() {
    EXPECT_TRUE(server_.StartServer());
    thread_ = std::thread([this] {
      static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
          return m == WM_CLOSE ? 0 : DefWindowProcW(h, m, w, l);
        };
        wc.lpszClassName = L"QxServedWindow";
        return RegisterClassW(&wc) != 0;
      }();
      (void)registered;
      HWND h = CreateWindowExW(0, L"QxServedWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      window_ = h;
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
      DestroyWindow(h);
    });
    while (!window_) std::this_thread::yield();
  }
  ~ServedWindow() {
    PostMessageW(window_, WM_QUIT, 0, 0);
    thread_.join();
    server_.StopServer();
  }
  HWND Get() const { return window_; }
  // Posts probes first..first+count-1, waiting while the window's queue is full.
  void PostProbes(uint64_t first, uint64_t count) const {
    for (uint64_t i = first; i < first + count; ++i)
      while (!PostMessageW(window_, kProbe, static_cast<WPARAM>(i), 0)) {
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
        std::this_thread::yield();
      }
  }

 private:
  CHookWndBinder server_;
  std::atomic<HWND> window_{nullptr};
  std::thread thread_;
};

// Reads records until the probe numbered `last`: whether the probes came in order from `next`.
bool ReadProbesUpTo(RawClient& client, uint64_t next, uint64_t last) {
  for (;;) {
    const HookMessage m = client.Read();
    if (m.type == -1) return false;
    if (m.type != 1 || m.message != kProbe) continue;
    if (m.wParam != next) return false;
    if (next++ == last) return true;
  }
}

TEST(HookPipe, AClientThatStopsReadingIsDroppedWhileTheOthersGetEveryRecord) {
  qx::test::TempMachine machine;
  ServedWindow window;
  RawClient stalled(GetCurrentProcessId()), reading(GetCurrentProcessId());
  ASSERT_TRUE(stalled.Ok() && reading.Ok());
  ASSERT_EQ(stalled.Ask(0, window.Get()).result, 0);
  HookMessage reply = reading.Ask(0, window.Get());
  ASSERT_EQ(reply.type, 0);
  ASSERT_EQ(reply.result, 0);

  // Far more than a pipe holds: the server's write to the stalled client times out once.
  constexpr uint64_t kCount = 5000;
  std::thread poster([&] { window.PostProbes(0, kCount); });
  EXPECT_TRUE(ReadProbesUpTo(reading, 0, kCount - 1));
  poster.join();

  // The stalled client finds what its pipe held, in order, then the pipe's end.
  uint64_t next = 0;
  for (HookMessage m; (m = stalled.Read()).type != -1;) {
    if (m.type != 1 || m.message != kProbe) continue;  // the other client's reply reaches it too
    const uint64_t at = m.wParam;                      // records are packed: read members by value
    EXPECT_EQ(at, next);
    next = at + 1;
  }
  EXPECT_LT(next, kCount);
}

TEST(HookPipe, AnUnhookStopsTheForwardingToItsPipeButKeepsTheWindowBoundUntilThePipeEnds) {
  qx::test::TempMachine machine;
  ServedWindow window;
  const HWND h = window.Get();
  auto installed = [h] { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)); };
  const WNDPROC own = installed();
  auto leaving = std::make_unique<RawClient>(GetCurrentProcessId());
  auto staying = std::make_unique<RawClient>(GetCurrentProcessId());
  ASSERT_EQ(leaving->Ask(0, h).result, 0);
  ASSERT_EQ(staying->Ask(0, h).result, 0);
  EXPECT_EQ(installed(), &HookWndRegistry::HookedWndProc);

  // The unhook's reply reaches the pipes still receiving: once there, the unhook has been served.
  ASSERT_TRUE(leaving->Write(2, h));
  HookMessage m;
  while ((m = staying->Read()).type != 2) ASSERT_NE(m.type, -1);
  EXPECT_EQ(uint64_t{m.window}, reinterpret_cast<uintptr_t>(h));
  window.PostProbes(0, 100);
  EXPECT_TRUE(ReadProbesUpTo(*staying, 0, 99));
  // A new hook request's reply is queued after every probe: nothing came before it.
  m = leaving->Ask(0, h);
  EXPECT_EQ(m.type, 0);
  EXPECT_EQ(m.result, 0);
  ASSERT_TRUE(leaving->Write(2, h));
  while ((m = staying->Read()).type != 2) ASSERT_NE(m.type, -1);

  // The window stays bound for the unhooked pipe; it is released when that pipe ends.
  staying.reset();
  window.PostProbes(100, 1);  // a message through the window while the subscriptions change
  EXPECT_EQ(installed(), &HookWndRegistry::HookedWndProc);
  leaving.reset();
  while (installed() != own) std::this_thread::yield();
}

// A server of our own that answers the hook request and then writes the given records.
TEST(HookPipe, AForwardedRecordForAWindowTheClientDoesNotFollowIsDropped) {
  qx::test::TempMachine machine;
  const std::wstring name = L"\\\\.\\pipe\\qx_fake_hookpipe";
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096,
                                   4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const HWND followed = reinterpret_cast<HWND>(0x1230), stranger = reinterpret_cast<HWND>(0x4560);
  std::thread serving([&] {
    ConnectNamedPipe(server, nullptr);
    HookMessage request;
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(server, &request, sizeof request, &done, nullptr));
    HookMessage reply;
    reply.window = request.window;
    ASSERT_TRUE(WriteFile(server, &reply, sizeof reply, &done, nullptr));
    for (HWND w : {stranger, followed}) {
      HookMessage forwarded;
      forwarded.type = 1;
      forwarded.window = reinterpret_cast<uintptr_t>(w);
      forwarded.message = kProbe;
      ASSERT_TRUE(WriteFile(server, &forwarded, sizeof forwarded, &done, nullptr));
    }
    ReadFile(server, &request, sizeof request, &done, nullptr);  // until the client leaves
  });
  std::mutex lock;
  std::vector<HWND> seen;  // lock
  std::atomic<bool> sawFollowed{false};
  CHookActive client;
  ASSERT_TRUE(client.Connect(followed, name));
  HookMessage hook;
  hook.window = reinterpret_cast<uintptr_t>(followed);
  ASSERT_TRUE(client.Send(
      hook,
      [&](HWND w, uint32_t m, uint64_t, int64_t) -> int64_t {
        std::lock_guard<std::mutex> held(lock);
        if (m == kProbe) seen.push_back(w);
        if (w == followed) sawFollowed = true;
        return 1;
      },
      nullptr));
  while (!sawFollowed) std::this_thread::yield();
  client.Close();
  serving.join();
  CloseHandle(server);
  EXPECT_EQ(seen, std::vector<HWND>{followed});
}

// A closing message is handed to the UI thread without waiting for it; a move waits.
TEST(CrossProcessHooks, AForwardedCloseDoesNotWaitForTheUiThread) {
  qx::test::TempMachine machine;
  CMainThreadDispatcher::Instance().SetWindow(MakeTaskWindow());
  ServedWindow window;
  std::vector<UINT> seen;  // the UI thread's
  bool movePending = false;
  CHookWndBinder client;
  ASSERT_EQ(client.HookRemote(window.Get(),
                              [&](HWND, uint32_t m, uint64_t, int64_t) -> int64_t {
                                // A reader that waited for this close could not send the move
                                // before it returns. The bound only turns such a hang into a failure.
                                if (m == WM_CLOSE)
                                  movePending = !seen.empty() ||
                                                MsgWaitForMultipleObjects(0, nullptr, FALSE, 30000, QS_SENDMESSAGE) ==
                                                    WAIT_OBJECT_0;
                                if (m == WM_CLOSE || m == WM_MOVE) seen.push_back(m);
                                return 1;
                              },
                              {}),
            0);
  PostMessageW(window.Get(), WM_CLOSE, 0, 0);
  PostMessageW(window.Get(), WM_MOVE, 0, MAKELPARAM(3, 4));
  PumpUntil([&] { return seen.size() == 2; });
  EXPECT_TRUE(movePending);
  client.UnhookRemote();
}

}  // namespace
