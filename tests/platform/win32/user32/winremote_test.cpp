// Windows of other processes: `qxdev ui window-host` is the second process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CHookWndProc/CHookWndProc.h"
#include "WinHelper.h"
#include "qx/testing.h"
#include "qxdev_child.h"
#include "run_tool.h"
#include "untouched.h"

extern char** environ;

namespace {

using qx::test::kUntouched;

struct Hosted {
  HWND hwnd = nullptr;
  DWORD pid = 0;
  DWORD tid = 0;
};

// A `qxdev ui window-host` child.
class Host : public qx::test::QxdevChild {
 public:
  explicit Host(std::vector<std::string> args) : QxdevChild(WithCommand(std::move(args))) {}
  // The windows it printed, up to "ready".
  std::vector<Hosted> Ready() {
    std::vector<Hosted> windows;
    for (std::string line = Line(); !line.empty() && line != "ready"; line = Line()) {
      unsigned long h = 0, pid = 0, tid = 0;
      if (std::sscanf(line.c_str(), "hwnd=%lx pid=%lu tid=%lu", &h, &pid, &tid) == 3)
        windows.push_back(Hosted{reinterpret_cast<HWND>(h), static_cast<DWORD>(pid), static_cast<DWORD>(tid)});
    }
    return windows;
  }

 private:
  static std::vector<std::string> WithCommand(std::vector<std::string> args) {
    args.insert(args.begin(), {"ui", "window-host"});
    return args;
  }
};

std::wstring TextOf(HWND h) {
  wchar_t buffer[64] = L"untouched";
  GetWindowTextW(h, buffer, 64);
  return buffer;
}

TEST(WindowsOfOtherProcesses, AreFoundWithTheirOwnersAndDieWithThem) {
  qx::test::TempMachine machine;
  Host host({"QxHostClass", "Host title", "--no-pump"});
  auto windows = host.Ready();
  ASSERT_EQ(windows.size(), 1u);
  const Hosted w = windows[0];
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w.hwnd) % 4, 2u);
  EXPECT_EQ(FindWindowW(L"qxhostclass", L"HOST TITLE"), w.hwnd);
  EXPECT_TRUE(IsWindow(w.hwnd));
  DWORD pid = kUntouched;
  EXPECT_EQ(GetWindowThreadProcessId(w.hwnd, &pid), w.tid);
  EXPECT_EQ(pid, w.pid);
  wchar_t cls[64] = L"";
  EXPECT_EQ(GetClassNameW(w.hwnd, cls, 64), 11);
  EXPECT_STREQ(cls, L"QxHostClass");
  EXPECT_EQ(TextOf(w.hwnd), L"Host title");
  EXPECT_EQ(GetParent(w.hwnd), nullptr);
  EXPECT_TRUE(IsWindowVisible(w.hwnd));
  EXPECT_EQ(GetWindowLongPtrW(w.hwnd, GWLP_WNDPROC), 0);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_STYLE)) & WS_POPUP, static_cast<DWORD>(WS_POPUP));
  struct Refused {
    const char* what;
    bool failed;
  } refused[] = {
      {"DestroyWindow", !DestroyWindow(w.hwnd)},
      {"SetWindowLongPtrW(GWLP_WNDPROC)", !SetWindowLongPtrW(w.hwnd, GWLP_WNDPROC, 0)},
      {"SetFocus", !SetFocus(w.hwnd)},
  };
  for (auto& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_TRUE(r.failed);
  }
  SetLastError(kUntouched);
  SetFocus(w.hwnd);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CqHookWndProc subclass;  // cannot subclass it, so keeps nothing
  EXPECT_EQ(subclass.Hook(w.hwnd), -1);
  EXPECT_EQ(subclass.Hook(w.hwnd), -1);

  host.Kill();
  EXPECT_FALSE(IsWindow(w.hwnd));
  EXPECT_EQ(FindWindowW(L"QxHostClass", nullptr), nullptr);
  SetLastError(kUntouched);
  EXPECT_FALSE(PostMessageW(w.hwnd, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowsOfOtherProcesses, TakePostsAndSendsWithTheirText) {
  qx::test::TempMachine machine;
  Host host({"QxHostClass", "Before"});
  const HWND h = host.Ready().at(0).hwnd;

  ASSERT_TRUE(PostMessageW(h, WM_APP + 5, 1, 2));
  EXPECT_EQ(host.Line(), "got 0x8005 wParam=0x1 lParam=0x2");
  EXPECT_EQ(SendMessageW(h, WM_APP + 1, 2, 3), 5);
  EXPECT_EQ(host.Line(), "got 0x8001 wParam=0x2 lParam=0x3");

  wchar_t buffer[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  EXPECT_EQ(SendMessageW(h, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(buffer)), 3);
  EXPECT_STREQ(buffer, L"Bef");
  EXPECT_TRUE(SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"After")));
  EXPECT_EQ(TextOf(h), L"After");
  EXPECT_EQ(FindWindowW(nullptr, L"After"), h);
  EXPECT_EQ(GetWindowTextLengthW(h), 5);

  // The owner destroys its first window on WM_CLOSE and ends.
  EXPECT_EQ(SendMessageW(h, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(host.Wait(), 0);
  EXPECT_FALSE(IsWindow(h));
}

TEST(WindowsOfOtherProcesses, SendsTimeOutOrEndWithTheirOwner) {
  qx::test::TempMachine machine;
  Host host({"QxHostClass", "Silent", "--no-pump"});
  const HWND h = host.Ready().at(0).hwnd;
  DWORD_PTR result = kUntouched;
  SetLastError(kUntouched);
  EXPECT_EQ(SendMessageTimeoutW(h, WM_APP + 1, 1, 1, SMTO_NORMAL, 100, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(result, 0u);

  std::thread killer;
  SetLastError(kUntouched);
  // The owner is killed while the send waits (or before it starts): either way it ends.
  killer = std::thread([&] { host.Kill(); });
  EXPECT_EQ(SendMessageW(h, WM_APP + 1, 1, 1), 0);
  killer.join();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Sends reuse the owner's connection and the window's row from the first send on; neither may
// outlive the window or its owner.
TEST(WindowsOfOtherProcesses, RepeatedSendsSeeTheWindowOrItsOwnerEnd) {
  qx::test::TempMachine machine;
  Host host({"QxHostClass", "Kept", "--count", "2"});
  const auto windows = host.Ready();
  ASSERT_EQ(windows.size(), 2u);
  const HWND first = windows[0].hwnd, second = windows[1].hwnd;
  for (WPARAM i = 0; i < 3; ++i) {
    EXPECT_EQ(SendMessageW(second, WM_APP + 1, i, 1), static_cast<LRESULT>(i + 1));
    EXPECT_EQ(host.Line(), "got 0x8001 wParam=0x" + std::to_string(i) + " lParam=0x1");
  }
  EXPECT_EQ(SendMessageW(second, WM_CLOSE, 0, 0), 0);  // destroyed; the host goes on

  struct Gone {
    const char* what;
    HWND hwnd;
    bool killed;  // the owner is killed first
  } gone[] = {{"a destroyed window of a live owner", second, false}, {"a window of a killed owner", first, true}};
  for (const Gone& g : gone) {
    SCOPED_TRACE(g.what);
    if (g.killed) {
      EXPECT_EQ(SendMessageW(first, WM_APP + 1, 2, 3), 5);  // a kept connection to it
      EXPECT_EQ(host.Line(), "got 0x8001 wParam=0x2 lParam=0x3");
      host.Kill();
    }
    DWORD_PTR result = kUntouched;
    SetLastError(kUntouched);
    EXPECT_EQ(SendMessageTimeoutW(g.hwnd, WM_APP + 1, 1, 1, SMTO_NORMAL, 5000, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(result, 0u);
    SetLastError(kUntouched);
    EXPECT_FALSE(PostMessageW(g.hwnd, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(IsWindow(g.hwnd));
  }
}

LRESULT CALLBACK AnswerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_APP + 1) return static_cast<LRESULT>(w) * 10 + l;
  return DefWindowProcW(h, m, w, l);
}

// A window of this process (its class registered for it and dropped with it).
class Local {
 public:
  Local(const wchar_t* cls, WNDPROC proc, const wchar_t* title) : cls_(cls) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, cls, title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  ~Local() {
    DestroyWindow(hwnd);
    UnregisterClassW(cls_, nullptr);
  }
  HWND hwnd;

 private:
  const wchar_t* cls_;
};

TEST(WindowsOfOtherProcesses, TwoProcessesSendingToEachOtherBothGetAnswers) {
  qx::test::TempMachine machine;
  Local local(L"QxAnswerClass", AnswerProc, L"");
  const HWND mine = local.hwnd;
  ASSERT_NE(mine, nullptr);
  Host host({"QxHostClass", "Peer"});
  const HWND h = host.Ready().at(0).hwnd;
  // The host, while this thread waits on it, sends WM_APP+1 (7, 1) back here.
  EXPECT_EQ(SendMessageW(h, WM_APP + 2, reinterpret_cast<WPARAM>(mine), 7), 71);
}

TEST(WindowsOfOtherProcesses, AreListedAfterThisProcessesAndMovedAndActivated) {
  qx::test::TempMachine machine;
  Local local(L"QxLocalClass", DefWindowProcW, L"Mine");
  const HWND mine = local.hwnd;
  Host host({"QxHostClass", "Listed", "--count", "3"});
  auto hosted = host.Ready();
  ASSERT_EQ(hosted.size(), 3u);

  std::vector<HWND> listed;
  EnumWindows(
      [](HWND h, LPARAM l) {
        reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&listed));
  const std::vector<HWND> expected{mine, hosted[2].hwnd, hosted[1].hwnd, hosted[0].hwnd};  // last made first
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(FindWindowExW(nullptr, nullptr, L"QxHostClass", nullptr), hosted[2].hwnd);
  EXPECT_EQ(FindWindowExW(nullptr, hosted[2].hwnd, L"QxHostClass", nullptr), hosted[1].hwnd);
  EXPECT_EQ(FindWindowExW(nullptr, hosted[0].hwnd, L"QxHostClass", nullptr), nullptr);

  const HWND moved = hosted[1].hwnd;
  ASSERT_TRUE(SetWindowPos(moved, nullptr, 100, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  RECT r{};
  ASSERT_TRUE(GetWindowRect(moved, &r));
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 200);
  EXPECT_EQ(r.right - r.left, 200);

  // FindAndActivateWindow finds the last made one first: minimised, it comes back to the front.
  const HWND h = hosted[2].hwnd;
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  EXPECT_TRUE(FindAndActivateWindow(L"QxHostClass", L"Listed", 3000));
  EXPECT_FALSE(IsIconic(h));
  EXPECT_EQ(GetForegroundWindow(), h);
  auto other = qx::test::RunTool("qxdev", {"ui", "activate", "QxHostClass", "Listed"});
  EXPECT_EQ(other.exitCode, 0) << other.err;
  char expectedLine[64];
  std::snprintf(expectedLine, sizeof expectedLine, "foreground=0x%08lx\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)));
  EXPECT_EQ(other.out, expectedLine);
}

TEST(WindowsOfOtherProcesses, AreWaitedForUntilTheyAreMade) {
  qx::test::TempMachine machine;
  HWND found = nullptr;
  std::thread waiter([&] { found = WaitForWindow(L"QxLateClass", L"Late", 60000); });
  Host host({"QxLateClass", "Late", "--no-pump"});
  const HWND made = host.Ready().at(0).hwnd;
  waiter.join();
  EXPECT_EQ(found, made);
}

TEST(WindowsOfOtherProcesses, TwoProcessesMakingAThousandWindowsEachGetNoHandleTwice) {
  qx::test::TempMachine machine;
  Host a({"QxManyClass", "A", "--count", "1000", "--no-pump"});
  Host b({"QxManyClass", "B", "--count", "1000", "--no-pump"});
  std::set<HWND> handles;
  for (Host* host : {&a, &b})
    for (const Hosted& w : host->Ready()) handles.insert(w.hwnd);
  EXPECT_EQ(handles.size(), 2000u);
  for (HWND h : handles) EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 4, 2u);
}

}  // namespace
