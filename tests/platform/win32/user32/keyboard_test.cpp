// The keyboard state GetKeyState reads, the characters TranslateMessage makes from it, and the
// input method calls the product records.
#include <gtest/gtest.h>
#include <windows.h>
#include <imm.h>

#include <string>

#include "host_files.h"
#include "qx/keyboard.h"
#include "qx/machine.h"
#include "test_window.h"

using qx::test::MakeWindow;

namespace {

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override { qx::keyboard::Reset(); }
  void TearDown() override { qx::keyboard::Reset(); }
};

TEST_F(Keyboard, TranslateMessageFollowsShiftAndCtrl) {
  struct Case {
    WPARAM vk;
    bool shift, ctrl;
    WPARAM ch;
  } cases[] = {
      {'Q', false, false, 'q'},         {'Q', true, false, 'Q'},
      {'Q', false, true, 0x11},         {'1', false, false, '1'},
      {'1', true, false, '!'},          {'0', true, false, ')'},
      {VK_OEM_MINUS, true, false, '_'}, {VK_OEM_PERIOD, false, false, '.'},
      {VK_OEM_7, true, false, '"'},     {VK_SPACE, true, false, ' '},
      {VK_TAB, false, false, '\t'},     {'1', false, true, 0},
      {VK_SHIFT, true, false, 0},       {VK_F1, false, false, 0},
      {VK_LEFT, false, false, 0},
  };
  for (const Case& c : cases) {
    qx::keyboard::SetKey(VK_SHIFT, c.shift);
    qx::keyboard::SetKey(VK_CONTROL, c.ctrl);
    MSG key{nullptr, WM_KEYDOWN, c.vk, 0, 0, {}};
    EXPECT_EQ(TranslateMessage(&key), c.ch ? TRUE : FALSE) << c.vk;
    MSG m;
    if (!c.ch) {
      EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << c.vk;
      continue;
    }
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(m.wParam, c.ch) << c.vk;
  }
  // Alt makes system characters.
  MSG sys{nullptr, WM_SYSKEYDOWN, 'F', 0, 0, {}};
  qx::keyboard::SetKey(VK_SHIFT, false);
  qx::keyboard::SetKey(VK_CONTROL, false);
  ASSERT_TRUE(TranslateMessage(&sys));
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_SYSCHAR));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>('f'));
}

TEST_F(Keyboard, KeyStateDownBitAndToggle) {
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
  qx::keyboard::SetKey(VK_CAPITAL, true);
  EXPECT_EQ(static_cast<USHORT>(GetKeyState(VK_CAPITAL)), 0x8001);
  qx::keyboard::SetKey(VK_CAPITAL, true);  // a repeat does not toggle
  qx::keyboard::SetKey(VK_CAPITAL, false);
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
  qx::keyboard::SetKey(VK_CAPITAL, true);
  qx::keyboard::SetKey(VK_CAPITAL, false);
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetKeyState(300), 0);
}

// The state changes as the thread reads the keyboard's messages, not when they are posted; a
// key message posted by anyone else moves no key.
TEST_F(Keyboard, KeyStateFollowsReadMessages) {
  HWND w = MakeWindow();
  MSG down{w, WM_KEYDOWN, VK_SHIFT, 1, 0, {}}, up{w, WM_KEYUP, VK_SHIFT, 0xC0000001, 0, {}};
  for (const MSG& m : {down, up}) {
    qx::keyboard::Pending(m);
    PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
  }
  PostMessageW(w, WM_KEYDOWN, 'A', 1);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);  // only a taken message counts
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_GE(GetKeyState('A'), 0);
  DestroyWindow(w);
}

// A key-down read with the character a display's layout gave for it translates to that
// character (none when it gave none); a message without one, or another message, to the US
// table's.
TEST_F(Keyboard, TranslateMessageGivesTheDisplaysCharacterForThePressRead) {
  HWND w = MakeWindow();
  struct Case {
    const char* what;
    int given;
    WPARAM want;
  } cases[] = {
      {"the layout's character", L'й', L'й'},
      {"no character", 0, 0},
      {"none given", -1, 'q'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MSG press{w, WM_KEYDOWN, 'Q', 0x00180001, 0, {}};
    qx::keyboard::Pending(press, c.given);
    PostMessageW(w, press.message, press.wParam, press.lParam);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(TranslateMessage(&m), c.want ? TRUE : FALSE);
    MSG ch{};
    EXPECT_EQ(PeekMessageW(&ch, nullptr, 0, 0, PM_REMOVE), c.want ? TRUE : FALSE);
    if (c.want) {
      EXPECT_EQ(ch.wParam, c.want);
    }
    // Another key-down than the one read: the table.
    MSG other{w, WM_KEYDOWN, 'W', 0x00110001, 0, {}};
    ASSERT_TRUE(TranslateMessage(&other));
    ASSERT_TRUE(PeekMessageW(&ch, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(ch.wParam, static_cast<WPARAM>('w'));
    qx::keyboard::SetKey('Q', false);
  }
  DestroyWindow(w);
}

TEST_F(Keyboard, KeyOfTypesEveryCharacterItsLayoutHas) {
  for (wchar_t ch : std::wstring(L"aZ09 !)_+{}|:\"<>?~`\\'.,/;=-[]\t\r")) {
    UINT vk = 0;
    bool shift = false;
    ASSERT_TRUE(qx::keyboard::KeyOf(ch, &vk, &shift)) << static_cast<int>(ch);
    EXPECT_EQ(qx::keyboard::CharOf(vk, shift, false), ch) << static_cast<int>(ch);
  }
  EXPECT_FALSE(qx::keyboard::KeyOf(L'中', nullptr, nullptr));
}

TEST(InputMethod, CallsAreRecordedPerWindowContext) {
  HWND w = MakeWindow(), other = MakeWindow();
  size_t before = hostfs::JsonLines("out/imm.jsonl").size();
  HIMC himc = ImmGetContext(w);
  ASSERT_NE(himc, nullptr);
  EXPECT_EQ(ImmGetContext(w), himc);
  EXPECT_NE(ImmGetContext(other), himc);
  CANDIDATEFORM cand{0, CFS_EXCLUDE, {10, 36}, {10, 20, 12, 36}};
  COMPOSITIONFORM comp{CFS_POINT, {10, 36}, {10, 20, 12, 36}};
  EXPECT_TRUE(ImmSetCandidateWindow(himc, &cand));
  EXPECT_TRUE(ImmSetCompositionWindow(himc, &comp));
  EXPECT_TRUE(ImmReleaseContext(w, himc));
  // Errors: a bad window, a context of another window, no form, a bad index.
  EXPECT_EQ(ImmGetContext(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(ImmReleaseContext(other, himc));
  EXPECT_FALSE(ImmSetCompositionWindow(himc, nullptr));
  CANDIDATEFORM bad = cand;
  bad.dwIndex = 4;
  EXPECT_FALSE(ImmSetCandidateWindow(himc, &bad));
  EXPECT_FALSE(ImmSetCandidateWindow(nullptr, &cand));

  auto lines = hostfs::JsonLines("out/imm.jsonl");
  ASSERT_EQ(lines.size(), before + 6);
  const auto hw = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w));
  EXPECT_EQ(lines[before + 3], (qx::machine::Json{{"call", "ImmSetCandidateWindow"},
                                                  {"hwnd", hw},
                                                  {"pos", {10, 36}},
                                                  {"area", {10, 20, 12, 36}},
                                                  {"index", 0},
                                                  {"style", 0x80}}));
  EXPECT_EQ(lines[before + 4], (qx::machine::Json{{"call", "ImmSetCompositionWindow"},
                                                  {"hwnd", hw},
                                                  {"pos", {10, 36}},
                                                  {"area", {10, 20, 12, 36}},
                                                  {"style", 2}}));
  EXPECT_EQ(lines[before + 5]["call"], "ImmReleaseContext");
  DestroyWindow(w);
  DestroyWindow(other);
}

}  // namespace
