// Message-filter hooks: the thread's chain as CallMsgFilterW runs it, and the refusals.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

#include "qx/testing.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;

// What each procedure saw, in calling order.
struct Seen {
  char who;
  int code;
  UINT msg;
};
std::vector<Seen> g_seen;
HHOOK g_newer = nullptr;

LRESULT CALLBACK Older(int code, WPARAM, LPARAM lParam) {
  g_seen.push_back({'o', code, reinterpret_cast<MSG*>(lParam)->message});
  return reinterpret_cast<MSG*>(lParam)->message == WM_KEYDOWN;
}
// Answers nothing itself: passes every message down the chain.
LRESULT CALLBACK Newer(int code, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back({'n', code, reinterpret_cast<MSG*>(lParam)->message});
  return CallNextHookEx(g_newer, code, wParam, lParam);
}

class Hooks : public ::testing::Test {
 protected:
  void SetUp() override { g_seen.clear(); }
  qx::test::TempMachine machine_;
};

TEST_F(Hooks, WithoutAHookTheFilterAnswersFalse) {
  MSG msg{nullptr, WM_KEYDOWN, VK_DOWN, 0, 0, {}};
  EXPECT_FALSE(CallMsgFilterW(&msg, MSGF_MENU));
}

TEST_F(Hooks, TheNewestHookRunsFirstAndTheChainAnswers) {
  HHOOK older = SetWindowsHookExW(WH_MSGFILTER, Older, nullptr, GetCurrentThreadId());
  ASSERT_NE(older, nullptr);
  g_newer = SetWindowsHookExW(WH_MSGFILTER, Newer, nullptr, 0);
  ASSERT_NE(g_newer, nullptr);
  struct Case {
    const char* what;
    UINT msg;
    BOOL answer;
  } cases[] = {{"processed by the older hook", WM_KEYDOWN, TRUE}, {"left alone", WM_MOUSEMOVE, FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_seen.clear();
    MSG msg{nullptr, c.msg, 0, 0, 0, {}};
    EXPECT_EQ(CallMsgFilterW(&msg, MSGF_MENU), c.answer);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].who, 'n');
    EXPECT_EQ(g_seen[1].who, 'o');
    EXPECT_EQ(g_seen[1].code, MSGF_MENU);
    EXPECT_EQ(g_seen[1].msg, c.msg);
  }
  EXPECT_TRUE(UnhookWindowsHookEx(g_newer));
  EXPECT_TRUE(UnhookWindowsHookEx(older));
  MSG msg{nullptr, WM_KEYDOWN, 0, 0, 0, {}};
  EXPECT_FALSE(CallMsgFilterW(&msg, MSGF_MENU));
}

TEST_F(Hooks, AnotherThreadsHookIsNotRunHere) {
  DWORD other = 0;
  HHOOK hook = nullptr;
  std::thread t([&] {
    other = GetCurrentThreadId();
    hook = SetWindowsHookExW(WH_MSGFILTER, Older, nullptr, 0);
  });
  t.join();
  ASSERT_NE(hook, nullptr);
  MSG msg{nullptr, WM_KEYDOWN, 0, 0, 0, {}};
  EXPECT_FALSE(CallMsgFilterW(&msg, MSGF_MENU));
  EXPECT_TRUE(g_seen.empty());
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
}

TEST_F(Hooks, RefusalsSetTheirCodes) {
  struct Case {
    const char* what;
    int type;
    HOOKPROC proc;
    DWORD error;
  } cases[] = {
      {"a hook type the layer does not run", 3 /* WH_GETMESSAGE */, Older, ERROR_INVALID_HOOK_FILTER},
      {"no procedure", WH_MSGFILTER, nullptr, ERROR_INVALID_FILTER_PROC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(kUntouched);
    EXPECT_EQ(SetWindowsHookExW(c.type, c.proc, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  HHOOK hook = SetWindowsHookExW(WH_MSGFILTER, Older, nullptr, 0);
  ASSERT_TRUE(UnhookWindowsHookEx(hook));
  SetLastError(kUntouched);
  EXPECT_FALSE(UnhookWindowsHookEx(hook));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
  EXPECT_EQ(CallNextHookEx(hook, MSGF_MENU, 0, 0), 0);
}

}  // namespace
