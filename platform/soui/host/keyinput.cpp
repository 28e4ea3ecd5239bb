// The headless back end's synthetic keyboard.
#include <windows.h>

#include "qx/keyboard.h"
#include "qx/soui.h"

namespace qx::soui {

namespace {

// The keys as the keyboard holds them now; GetKeyState follows them as the messages are read.
bool g_down[256];

bool Down(UINT vk) { return vk < 256 && g_down[vk]; }

HWND KeyTarget() {
  HWND h = ::GetFocus();
  if (!h) h = ::GetActiveWindow();
  return h && IsWindowEnabled(h) ? h : nullptr;
}

void PostKey(UINT vk, bool down) {
  if (vk >= 256) return;
  bool wasDown = g_down[vk];
  g_down[vk] = down;
  bool alt = Down(VK_MENU), ctrl = Down(VK_CONTROL);
  // Alt without Ctrl makes system keys; releasing Alt itself is one too.
  bool sys = !ctrl && (alt || vk == VK_MENU);
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  LPARAM lParam = 1;
  if (alt) lParam |= 1 << 29;
  if (wasDown) lParam |= 1 << 30;
  if (!down) lParam |= 1u << 31;
  HWND h = KeyTarget();
  if (!h) {
    qx::keyboard::SetKey(vk, down);
    return;
  }
  qx::keyboard::Pending(MSG{h, msg, vk, lParam, 0, {}});
  PostMessageW(h, msg, vk, lParam);
}

}  // namespace

void KeyDown(UINT vk) { PostKey(vk, true); }

void KeyUp(UINT vk) { PostKey(vk, false); }

void Char(wchar_t ch) {
  if (HWND h = KeyTarget()) PostMessageW(h, WM_CHAR, ch, 1);
}

void Type(const std::wstring& text) {
  for (wchar_t ch : text) {
    UINT vk = 0;
    bool shift = false;
    if (!qx::keyboard::KeyOf(ch, &vk, &shift)) {
      // What the layout lacks comes from an input method's composition.
      HWND h = KeyTarget();
      if (!h) continue;
      PostMessageW(h, WM_IME_STARTCOMPOSITION, 0, 0);
      PostMessageW(h, WM_CHAR, ch, 1);
      PostMessageW(h, WM_IME_ENDCOMPOSITION, 0, 0);
      continue;
    }
    bool held = Down(VK_SHIFT);
    if (shift && !held) KeyDown(VK_SHIFT);
    if (!shift && held) KeyUp(VK_SHIFT);
    KeyDown(vk);
    KeyUp(vk);
    if (shift && !held) KeyUp(VK_SHIFT);
    if (!shift && held) KeyDown(VK_SHIFT);
  }
}

void ResetKeyboard() {
  for (bool& d : g_down) d = false;
  qx::keyboard::Reset();
}

}  // namespace qx::soui
