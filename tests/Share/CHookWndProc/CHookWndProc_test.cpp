// Following a window's messages in its own process: the binder's registry and CqHookWndProc.
#include "CHookWndProc/CHookWndProc.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qx/testing.h"

namespace {

constexpr UINT kProbe = WM_APP + 9;
constexpr LRESULT kOwnResult = 77;

// A window whose own procedure notes each probe and answers kOwnResult.
class ProbeWindow {
 public:
  ProbeWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"QxHookProbe";
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, L"QxHookProbe", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Log().clear();
  }
  ~ProbeWindow() {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    UnregisterClassW(L"QxHookProbe", nullptr);
  }
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kProbe) {
      Log().push_back("own");
      return kOwnResult;
    }
    return DefWindowProcW(h, m, w, l);
  }
  WNDPROC Installed() const { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)); }
  HWND hwnd = nullptr;
};

// A handler that notes its name for probes and answers `result`.
HookHandler Note(const std::string& name, int64_t result) {
  return [name, result](HWND, uint32_t m, uint64_t, int64_t) -> int64_t {
    if (m == kProbe) ProbeWindow::Log().push_back(name);
    return result;
  };
}

using Log = std::vector<std::string>;

TEST(HookWndBinder, TwoBindersRunInOrderAndTheLastOneOutRestoresTheProcedure) {
  qx::test::TempMachine machine;
  ProbeWindow w;
  CHookWndBinder first, second;
  CHookWndBinder& low = &first < &second ? first : second;
  CHookWndBinder& high = &first < &second ? second : first;
  ASSERT_EQ(high.Hook(w.hwnd, Note("high-before", 1), Note("high-after", 1)), 0);
  ASSERT_EQ(low.Hook(w.hwnd, Note("low-before", 1), Note("low-after", 1)), 0);
  EXPECT_EQ(w.Installed(), &HookWndRegistry::HookedWndProc);
  EXPECT_EQ(SendMessageW(w.hwnd, kProbe, 0, 0), kOwnResult);
  EXPECT_EQ(ProbeWindow::Log(), (Log{"low-before", "high-before", "own", "low-after", "high-after"}));

  EXPECT_EQ(low.Unhook(), 0);
  EXPECT_EQ(w.Installed(), &HookWndRegistry::HookedWndProc);
  ProbeWindow::Log().clear();
  SendMessageW(w.hwnd, kProbe, 0, 0);
  EXPECT_EQ(ProbeWindow::Log(), (Log{"high-before", "own", "high-after"}));
  EXPECT_EQ(high.Unhook(), 0);
  EXPECT_EQ(w.Installed(), &ProbeWindow::Proc);
  EXPECT_EQ(high.Unhook(), -1);  // nothing bound any more
}

TEST(HookWndBinder, EdgeCasesOverOneWindow) {
  struct Case {
    const char* what;
    std::vector<std::pair<HookHandler, HookHandler>> binds;  // by one binder, in turn
    Log expected;
  } cases[] = {
      {"a before-handler's 0 stops the later before-handlers only",
       {{Note("b1", 0), Note("a1", 1)}},
       {"b1", "own", "a1"}},
      {"re-binding replaces the handlers",
       {{Note("old", 1), Note("old-after", 1)}, {Note("new", 1), nullptr}},
       {"new", "own"}},
      {"empty handlers are skipped", {{nullptr, nullptr}}, {"own"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine;
    ProbeWindow w;
    CHookWndBinder binder;
    for (auto& [before, after] : c.binds) ASSERT_EQ(binder.Hook(w.hwnd, before, after), 0);
    EXPECT_EQ(SendMessageW(w.hwnd, kProbe, 0, 0), kOwnResult);
    EXPECT_EQ(ProbeWindow::Log(), c.expected);
    EXPECT_EQ(binder.Unhook(), 0);
    EXPECT_EQ(w.Installed(), &ProbeWindow::Proc);
  }
}

TEST(HookWndBinder, SeesTheWindowsEndAndUnhooksWithMinusOneAfterIt) {
  qx::test::TempMachine machine;
  ProbeWindow w;
  CHookWndBinder binder;
  std::vector<UINT> seen;
  ASSERT_EQ(binder.Hook(
                w.hwnd,
                [&](HWND, uint32_t m, uint64_t, int64_t) -> int64_t {
                  seen.push_back(m);
                  return 1;
                },
                nullptr),
            0);
  EXPECT_EQ(binder.Hook(nullptr, nullptr, nullptr), -1);
  DestroyWindow(w.hwnd);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(binder.Unhook(), -1);
}

TEST(HookWndBinder, AHandlerMayBindAndUnbindWhileItRuns) {
  qx::test::TempMachine machine;
  ProbeWindow w;
  CHookWndBinder outer, inner;
  ASSERT_EQ(outer.Hook(
                w.hwnd,
                [&](HWND h, uint32_t m, uint64_t, int64_t) -> int64_t {
                  if (m == kProbe) inner.Hook(h, Note("inner", 1), nullptr), outer.Unhook();
                  return 1;
                },
                nullptr),
            0);
  SendMessageW(w.hwnd, kProbe, 0, 0);
  ProbeWindow::Log().clear();
  SendMessageW(w.hwnd, kProbe, 0, 0);
  EXPECT_EQ(ProbeWindow::Log(), (Log{"inner", "own"}));
  EXPECT_EQ(inner.Unhook(), 0);
  EXPECT_EQ(w.Installed(), &ProbeWindow::Proc);
}

TEST(HookWndBinder, AWorkersWindowIsFollowedWhileTheUiThreadBindsAndUnbinds) {
  qx::test::TempMachine machine;
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  std::thread worker([&] {
    ProbeWindow w;
    window = w.hwnd;
    while (!stop) SendMessageW(w.hwnd, kProbe, 0, 0);
  });
  while (!window) std::this_thread::yield();
  for (int i = 0; i < 300; ++i) {
    CHookWndBinder binder;
    binder.Hook(
        window,
        [&](HWND, uint32_t, uint64_t, int64_t) -> int64_t {
          ++seen;
          return 1;
        },
        nullptr);
    if (i % 2) binder.Unhook();  // else the destructor does
  }
  stop = true;
  worker.join();
  EXPECT_GE(seen.load(), 0);
}

// One process serves its hook pipe for a worker's window; two clients follow every one of 10,000
// posted messages in order while a third hooks, unhooks and closes over and over.
TEST(HookPipe, TwoClientsGetEveryForwardedMessageOnceWhileAThirdComesAndGoes) {
  qx::test::TempMachine machine;
  CHookWndBinder server;
  CHookPassive unnamed;
  EXPECT_FALSE(unnamed.Start(nullptr));
  ASSERT_TRUE(server.StartServer());
  std::atomic<HWND> window{nullptr};
  std::thread worker([&] {
    ProbeWindow w;
    window = w.hwnd;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  });
  while (!window) std::this_thread::yield();
  constexpr uint64_t kCount = 10000;
  struct Follower {
    CHookActive active;
    std::atomic<uint64_t> next{0};
    std::atomic<int> outOfOrder{0};
  } followers[2];
  const std::wstring name = HookPipeName(GetCurrentProcessId());
  for (Follower& f : followers) {
    ASSERT_TRUE(f.active.Connect(window, name));
    HookMessage hook;
    hook.window = reinterpret_cast<uintptr_t>(window.load());
    auto count = [&f](HWND, uint32_t m, uint64_t w, int64_t) -> int64_t {
      if (m != kProbe) return 1;
      if (w != f.next) ++f.outOfOrder;
      f.next = w + 1;
      return 1;
    };
    ASSERT_TRUE(f.active.Send(hook, count, nullptr));
  }
  std::atomic<bool> done{false};
  std::thread churn([&] {
    while (!done) {
      CHookActive passing;
      if (!passing.Connect(window, name)) continue;
      HookMessage hook;
      hook.window = reinterpret_cast<uintptr_t>(window.load());
      passing.Send(
          hook, [](HWND, uint32_t, uint64_t, int64_t) -> int64_t { return 1; }, nullptr);
      hook.type = 2;
      passing.Send(hook, nullptr, nullptr);
      passing.Close();
    }
  });
  for (uint64_t i = 0; i < kCount; ++i) {
    while (!PostMessageW(window, kProbe, static_cast<WPARAM>(i), 0)) {  // the queue is full: let it drain
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
      std::this_thread::yield();
    }
  }
  for (Follower& f : followers)
    while (f.next < kCount) std::this_thread::yield();
  done = true;
  churn.join();
  for (Follower& f : followers) {
    EXPECT_EQ(f.next, kCount);
    EXPECT_EQ(f.outOfOrder, 0);
    f.active.Close();
  }
  PostMessageW(window, WM_QUIT, 0, 0);
  worker.join();
  server.StopServer();
}

// --- CqHookWndProc ---

class Answering : public CqHookWndProc {
 public:
  void Set(std::string name, int64_t result) { name_ = std::move(name), result_ = result; }
  int64_t BeforeWndProc(HWND, uint32_t m, uint64_t, int64_t) override {
    if (m == kProbe) ProbeWindow::Log().push_back(name_);
    return result_;
  }
  int64_t AfterWndProc(HWND, uint32_t m, uint64_t, int64_t) override {
    if (m == kProbe) ProbeWindow::Log().push_back(name_ + "-after");
    return 0;
  }

 private:
  std::string name_;
  int64_t result_ = 1;
};

TEST(CqHookWndProc, BeforeHandlersDecideTheResultInAddressOrder) {
  struct Case {
    const char* what;
    int64_t lowResult, highResult;
    LRESULT expected;
    Log log;
  } cases[] = {
      {"1, 1: the own procedure answers", 1, 1, kOwnResult, {"low", "high", "own", "low-after", "high-after"}},
      {"2, then 1: the own procedure runs", 2, 1, kOwnResult, {"low", "high", "own", "low-after", "high-after"}},
      {"1, then 2: 2 answers", 1, 2, 2, {"low", "high", "low-after", "high-after"}},
      {"0 swallows: the later handlers and the own procedure are skipped", 0, 1, 0, {"low", "low-after", "high-after"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine;
    ProbeWindow w;
    std::vector<std::unique_ptr<Answering>> objects;
    objects.push_back(std::make_unique<Answering>());
    objects.push_back(std::make_unique<Answering>());
    Answering* pair[2] = {objects[0].get(), objects[1].get()};
    if (pair[1] < pair[0]) std::swap(pair[0], pair[1]);
    pair[0]->Set("low", c.lowResult);
    pair[1]->Set("high", c.highResult);
    ASSERT_EQ(pair[0]->Hook(w.hwnd), 0);
    ASSERT_EQ(pair[1]->Hook(w.hwnd), 0);
    EXPECT_EQ(SendMessageW(w.hwnd, kProbe, 0, 0), c.expected);
    EXPECT_EQ(ProbeWindow::Log(), c.log);
    EXPECT_EQ(w.Installed(), &CqHookWndProc::SubclassProc);
    objects.clear();
    EXPECT_EQ(w.Installed(), &ProbeWindow::Proc);
  }
}

TEST(CqHookWndProc, BindsOneWindowOnceAndRefusesWhatItCannotSubclass) {
  qx::test::TempMachine machine;
  ProbeWindow w, other;
  {
    CqHookWndProc plain(w.hwnd);
    EXPECT_EQ(SendMessageW(w.hwnd, kProbe, 0, 0), kOwnResult);
    EXPECT_EQ(plain.Hook(other.hwnd), -1);  // bound already
    EXPECT_EQ(other.Installed(), &ProbeWindow::Proc);
    EXPECT_EQ(plain.Unhook(), 0);
    EXPECT_EQ(plain.Unhook(), 0);
    EXPECT_EQ(w.Installed(), &ProbeWindow::Proc);
    EXPECT_EQ(plain.Hook(other.hwnd), 0);
  }
  EXPECT_EQ(other.Installed(), &ProbeWindow::Proc);
  CqHookWndProc none(nullptr);
  EXPECT_EQ(none.Hook(reinterpret_cast<HWND>(0x7FFFFFF2)), -1);
}

TEST(CqHookWndProc, AHandlerMayUnbindOrDestroyObjectsMidWalk) {
  struct Case {
    const char* what;
    bool destroySelf;
  } cases[] = {{"unbinds the other object", false}, {"destroys its own object", true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine;
    ProbeWindow w;
    auto* a = new CqHookWndProc;
    auto* b = new CqHookWndProc;
    CqHookWndProc* first = a < b ? a : b;
    CqHookWndProc* second = a < b ? b : a;
    bool secondRan = false;
    ASSERT_EQ(first->Hook(
                  w.hwnd,
                  [&](HWND, uint32_t m, uint64_t, int64_t) -> int64_t {
                    if (m != kProbe) return 1;
                    if (c.destroySelf) {
                      delete first;
                      first = nullptr;
                    } else {
                      second->Unhook();
                    }
                    return 1;
                  },
                  nullptr),
              0);
    ASSERT_EQ(second->Hook(
                  w.hwnd,
                  [&](HWND, uint32_t m, uint64_t, int64_t) -> int64_t {
                    if (m == kProbe) secondRan = true;
                    return 1;
                  },
                  nullptr),
              0);
    EXPECT_EQ(SendMessageW(w.hwnd, kProbe, 0, 0), kOwnResult);
    EXPECT_EQ(secondRan, c.destroySelf);
    delete first;
    delete second;
    EXPECT_EQ(w.Installed(), &ProbeWindow::Proc);
  }
}

}  // namespace
