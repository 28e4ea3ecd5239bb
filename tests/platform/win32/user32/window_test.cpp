// Window lifecycle, fields, state, geometry, monitors and message boxes.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_files.h"
#include "qx/testing.h"
#include "qx/ui.h"
#include "test_window.h"

using qx::test::MakeWindow;

namespace {

std::string Name(HWND h, const std::vector<std::pair<HWND, std::string>>& names) {
  for (const auto& n : names)
    if (n.first == h) return n.second;
  return "?";
}

TEST(CreateWindow, RefusalsInNcCreateAndCreate) {
  std::vector<UINT> seen;
  auto refuse = [&](UINT at, LRESULT with) {
    return [&seen, at, with](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      seen.push_back(m);
      return m == at ? with : DefWindowProcW(h, m, w, l);
    };
  };
  EXPECT_EQ(MakeWindow(refuse(WM_NCCREATE, FALSE)), nullptr);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_NCCREATE, WM_NCDESTROY}));
  seen.clear();
  EXPECT_EQ(MakeWindow(refuse(WM_CREATE, -1)), nullptr);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(CreateWindow, ClassesAndCreateParams) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QxTwice";
  ASSERT_NE(RegisterClassW(&wc), 0);
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  HWND w = CreateWindowExW(0, L"qxtwice", L"Title", WS_VISIBLE | WS_DISABLED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_FALSE(IsWindowEnabled(w));
  wchar_t buf[32];
  EXPECT_EQ(GetClassNameW(w, buf, 32), 7);
  EXPECT_STREQ(buf, L"QxTwice");
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClassW(L"QxTwice", nullptr));
}

TEST(DestroyWindow, OwnedAndChildWindowsGoFirst) {
  std::vector<std::pair<HWND, std::string>> names;
  std::vector<std::string> log;
  auto logger = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_DESTROY) log.push_back(Name(h, names) + " destroy");
    if (m == WM_NCDESTROY) log.push_back(Name(h, names) + " ncdestroy");
    return DefWindowProcW(h, m, w, l);
  };
  HWND owner = MakeWindow(logger);
  HWND owned = MakeWindow(logger, L"", WS_POPUP, owner);
  HWND child = MakeWindow(logger, L"", WS_CHILD, owner);
  names = {{owner, "owner"}, {owned, "owned"}, {child, "child"}};
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  EXPECT_EQ(GetParent(child), owner);
  EXPECT_EQ(GetParent(owned), owner);  // a popup's parent is its owner
  ASSERT_TRUE(DestroyWindow(owner));
  EXPECT_EQ(log, (std::vector<std::string>{"owned destroy", "owned ncdestroy", "child destroy", "child ncdestroy",
                                           "owner destroy", "owner ncdestroy"}));
  EXPECT_FALSE(IsWindow(owned) || IsWindow(child) || IsWindow(owner));
}

TEST(DestroyWindow, OnlyOnItsOwnThreadAndHandlesAreNeverReused) {
  HWND w = MakeWindow();
  BOOL ok = TRUE;
  DWORD error = 0;
  std::thread other([&] {
    ok = DestroyWindow(w);
    error = GetLastError();
  });
  other.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  DestroyWindow(w);
  wchar_t buf[8];
  EXPECT_EQ(GetWindowTextW(w, buf, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  std::set<HWND> later;
  for (int i = 0; i < 20; ++i) later.insert(MakeWindow());
  EXPECT_EQ(later.count(w), 0u);
  for (HWND h : later) DestroyWindow(h);
}

TEST(DestroyWindow, AThreadsWindowsGoWhenItEnds) {
  HWND w = nullptr;
  std::thread t([&] { w = MakeWindow(); });
  t.join();
  EXPECT_FALSE(IsWindow(w));
}

TEST(WindowFields, SubclassingAndLongs) {
  HWND w = MakeWindow();
  static WNDPROC previous = nullptr;
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        return m == WM_APP ? 99 : CallWindowProcW(previous, h, m, wp, lp);
      })));
  EXPECT_EQ(SendMessageW(w, WM_APP, 0, 0), 99);
  EXPECT_TRUE(SetWindowTextW(w, L"through the old one"));
  wchar_t buf[64];
  GetWindowTextW(w, buf, 64);
  EXPECT_STREQ(buf, L"through the old one");
  EXPECT_EQ(SetWindowLongPtrW(w, 8, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(w, 8), 1234);
  EXPECT_EQ(GetWindowLongPtrW(w, 12), 0);  // 16 extra bytes: 8 at offset 12 do not fit
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  HWND owner = MakeWindow();
  SetWindowLongPtrW(w, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  EXPECT_EQ(GetWindow(w, GW_OWNER), owner);
  SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  DestroyWindow(w);
  DestroyWindow(owner);
}

// Handles come from the machine's directory; threads making, finding and destroying windows at
// once never see a handle twice nor a destroyed window alive.
TEST(WindowDirectory, EightThreadsMakeFindAndDestroyWindows) {
  constexpr int kThreads = 8, kRounds = 40;
  std::mutex mutex;
  std::set<HWND> seen;  // mutex
  std::atomic<int> twice{0}, aliveAfterDestroy{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::wstring title = L"dir-" + std::to_wstring(t);
      for (int i = 0; i < kRounds; ++i) {
        HWND h = MakeWindow(nullptr, title.c_str());
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (!seen.insert(h).second) ++twice;
        }
        if (reinterpret_cast<uintptr_t>(h) % 4 != 2 || FindWindowW(nullptr, title.c_str()) != h) ++twice;
        DestroyWindow(h);
        if (IsWindow(h) || FindWindowW(nullptr, title.c_str())) ++aliveAfterDestroy;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kRounds));
  EXPECT_EQ(twice.load(), 0);
  EXPECT_EQ(aliveAfterDestroy.load(), 0);
}

TEST(WindowFields, FindWindowTopFirstWithoutCase) {
  HWND a = MakeWindow(nullptr, L"Same Title");
  HWND b = MakeWindow(nullptr, L"same title");
  EXPECT_EQ(FindWindowW(L"qxtestwindow", L"SAME TITLE"), b);
  EXPECT_EQ(FindWindowW(nullptr, L"Same Title"), b);
  SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(FindWindowW(nullptr, L"Same Title"), a);
  EXPECT_EQ(FindWindowW(L"Other", nullptr), nullptr);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(WindowState, AnimateWindowShowsAndHidesAtOnce) {
  HWND w = MakeWindow();
  EXPECT_TRUE(AnimateWindow(w, 80, AW_BLEND));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_TRUE(AnimateWindow(w, 200, AW_BLEND | AW_HIDE));
  EXPECT_FALSE(IsWindowVisible(w));
  DestroyWindow(w);
  EXPECT_FALSE(AnimateWindow(w, 80, AW_BLEND));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowState, ShowEnableFocusAndActivation) {
  std::vector<std::pair<UINT, WPARAM>> seen;
  HWND w = MakeWindow([&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_SHOWWINDOW || m == WM_SIZE || m == WM_ENABLE || m == WM_SETFOCUS || m == WM_KILLFOCUS ||
        m == WM_ACTIVATE)
      seen.push_back({m, wp});
    return DefWindowProcW(h, m, wp, lp);
  });
  EXPECT_FALSE(ShowWindow(w, SW_SHOW));
  EXPECT_TRUE(ShowWindow(w, SW_MINIMIZE));
  EXPECT_TRUE(IsIconic(w));
  SendMessageW(w, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(w));
  ShowWindow(w, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(w));
  EXPECT_TRUE(ShowWindow(w, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_FALSE(EnableWindow(w, FALSE));
  EXPECT_TRUE(EnableWindow(w, TRUE));
  SetFocus(w);
  EXPECT_EQ(GetFocus(), w);
  SetFocus(nullptr);
  using P = std::pair<UINT, WPARAM>;
  EXPECT_EQ(seen, (std::vector<P>{{WM_SHOWWINDOW, TRUE},
                                  {WM_ACTIVATE, WA_ACTIVE},
                                  {WM_SIZE, SIZE_MINIMIZED},
                                  {WM_ACTIVATE, WA_INACTIVE},
                                  {WM_SIZE, SIZE_RESTORED},
                                  {WM_ACTIVATE, WA_ACTIVE},
                                  {WM_SIZE, SIZE_MAXIMIZED},
                                  {WM_SHOWWINDOW, FALSE},
                                  {WM_ACTIVATE, WA_INACTIVE},
                                  {WM_ENABLE, FALSE},
                                  {WM_ENABLE, TRUE},
                                  {WM_SETFOCUS, 0},
                                  {WM_KILLFOCUS, 0}}));
  DestroyWindow(w);
}

TEST(WindowState, AttachThreadInputNeedsTwoQueues) {
  DWORD other = 0;
  std::thread t([&] { other = GetCurrentThreadId(); });
  t.join();
  HWND w = MakeWindow();  // this thread has a queue
  EXPECT_FALSE(AttachThreadInput(GetCurrentThreadId(), other, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DestroyWindow(w);
}

TEST(Geometry, MovesTopmostAndOwnedAboveOwner) {
  HWND owner = MakeWindow();
  HWND owned = MakeWindow(nullptr, L"", 0, owner);
  HWND child = MakeWindow(nullptr, L"", WS_CHILD, owner);
  MoveWindow(owner, 100, 50, 300, 200, TRUE);
  MoveWindow(child, 10, 20, 30, 40, TRUE);
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.top, 70);
  GetClientRect(owner, &r);
  EXPECT_EQ(r.right, 300);
  POINT p{5, 5};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 115);
  ScreenToClient(child, &p);
  EXPECT_EQ(p.y, 5);
  SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), owner);  // the owned window stays above
  HWND plain = MakeWindow();
  SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(GetWindowLongPtrW(owner, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SetWindowPos(plain, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(plain, GW_HWNDPREV), owner);  // below the topmost one
  DestroyWindow(plain);
  DestroyWindow(owner);
}

TEST(Geometry, AnotherThreadsWindowIsMovedOnItsThread) {
  HWND w = MakeWindow();
  DWORD movedOn = 0;
  static DWORD* where = nullptr;
  where = &movedOn;
  LONG_PTR original = SetWindowLongPtrW(
      w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_MOVE) *where = GetCurrentThreadId();
        return DefWindowProcW(h, m, wp, lp);
      }));
  std::thread mover([&] { SetWindowPos(w, nullptr, 7, 8, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_ASYNCWINDOWPOS); });
  mover.join();
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 0);  // not yet: it is queued for this thread
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 7);
  EXPECT_EQ(movedOn, GetCurrentThreadId());
  SetWindowLongPtrW(w, GWLP_WNDPROC, original);  // its own procedure frees its handler on destruction
  DestroyWindow(w);
}

class TwoMonitors : public ::testing::Test {
 protected:
  qx::test::TempMachine machine_{qx::machine::Json{
      {"monitors", qx::machine::Json::array({{{"width", 1920}, {"height", 1080}},
                                             {{"width", 1280}, {"height", 1024}, {"primary", true}}})}}};
};

TEST_F(TwoMonitors, LargestOverlapAndTheDefaults) {
  MONITORINFO first{}, second{};
  first.cbSize = second.cbSize = sizeof(MONITORINFO);
  RECT mostlyRight{1800, 0, 2200, 100};
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&mostlyRight, MONITOR_DEFAULTTONULL), &second));
  EXPECT_EQ(second.rcMonitor.left, 1920);
  EXPECT_EQ(second.rcWork.bottom, 1024 - 40);
  EXPECT_EQ(second.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL), &first));
  EXPECT_EQ(first.dwFlags, 0u);
  EXPECT_EQ(first.rcWork.right, 1920);
  POINT far{-5000, 10};
  EXPECT_EQ(MonitorFromPoint(far, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromPoint(far, MONITOR_DEFAULTTOPRIMARY), MonitorFromRect(&mostlyRight, 0));
  EXPECT_EQ(MonitorFromPoint(far, MONITOR_DEFAULTTONEAREST), MonitorFromPoint(POINT{10, 10}, 0));
  MONITORINFOEXW ex{};
  ex.cbSize = sizeof ex;
  EXPECT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{10, 10}, 0), &ex));
  EXPECT_STREQ(ex.szDevice, L"\\\\.\\DISPLAY1");
  MONITORINFO wrong{};
  wrong.cbSize = sizeof(MONITORINFO) + 1;
  EXPECT_FALSE(GetMonitorInfoW(MonitorFromPoint(POINT{10, 10}, 0), &wrong));
  int count = 0;
  EnumDisplayMonitors(
      nullptr, nullptr, [](HMONITOR, HDC, LPRECT, LPARAM n) { return ++*reinterpret_cast<int*>(n), TRUE; },
      reinterpret_cast<LPARAM>(&count));
  EXPECT_EQ(count, 2);
}

qx::machine::Json LastBox() {
  auto boxes = hostfs::JsonLines("out/messageboxes.jsonl");
  return boxes.empty() ? qx::machine::Json() : boxes.back();
}

TEST(MessageBox, RecordedAndAnsweredByRuleQueueOrDefault) {
  qx::test::TempMachine m(qx::machine::Json{
      {"messagebox_answers", qx::machine::Json::array({{{"caption", "Ask"}, {"text", "sure"}, {"answer", IDNO}}})}});
  EXPECT_EQ(MessageBoxW(nullptr, L"Are you sure?", L"Ask", MB_YESNO), IDNO);
  auto line = LastBox();
  EXPECT_EQ(line["caption"], "Ask");
  EXPECT_EQ(line["text"], "Are you sure?");
  EXPECT_EQ(line["answer"], IDNO);
  EXPECT_EQ(line["thread"], GetCurrentThreadId());
  struct Case {
    UINT type;
    int answer;
  };
  for (Case c : {Case{MB_OK, IDOK}, Case{MB_YESNO, IDYES}, Case{MB_YESNO | MB_DEFBUTTON2, IDNO},
                 Case{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}, Case{MB_OKCANCEL | MB_DEFBUTTON3, IDOK}})
    EXPECT_EQ(MessageBoxW(nullptr, L"Are you sure?", L"Other", c.type), c.answer) << c.type;
  qx::ui::QueueMessageBoxAnswer(IDRETRY);
  EXPECT_EQ(MessageBoxA(nullptr, "x", "Ask", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(LastBox()["answer"], IDRETRY);
}

}  // namespace
