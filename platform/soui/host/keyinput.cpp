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

// scanBits: a real keyboard's scan code and extended bit, as lParam's bits 16-24; ch: the
// character its layout gave for the press (-1: none given).
void PostKey(UINT vk, bool down, LPARAM scanBits = 0, int ch = -1) {
  if (vk >= 256) return;
  bool wasDown = g_down[vk];
  g_down[vk] = down;
  bool alt = Down(VK_MENU), ctrl = Down(VK_CONTROL);
  // Alt without Ctrl makes system keys; releasing Alt itself is one too.
  bool sys = !ctrl && (alt || vk == VK_MENU);
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  LPARAM lParam = 1 | scanBits;
  if (alt) lParam |= 1 << 29;
  if (wasDown) lParam |= 1 << 30;
  if (!down) lParam |= 1u << 31;
  HWND h = KeyTarget();
  if (!h) {
    qx::keyboard::SetKey(vk, down);
    return;
  }
  qx::keyboard::Pending(MSG{h, msg, vk, lParam, 0, {}}, down ? ch : -1);
  PostMessageW(h, msg, vk, lParam);
}

}  // namespace

void KeyDown(UINT vk) { PostKey(vk, true); }

void KeyUp(UINT vk) { PostKey(vk, false); }

void DisplayKey(UINT vk, bool down, UINT scan, bool extended, int ch) {
  PostKey(vk, down, static_cast<LPARAM>((scan & 0xFF) << 16) | (extended ? LPARAM{1} << 24 : 0), ch);
}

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
