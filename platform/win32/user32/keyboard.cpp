// The synthetic keyboard's key states and its US layout.
#include "qx/keyboard.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

namespace qx::keyboard {

namespace {

// bit 0: down, bit 1: toggled.
std::atomic<unsigned char> g_keys[256];

struct Oem {
  UINT vk;
  wchar_t plain, shifted;
};
constexpr Oem kOem[] = {
    {VK_OEM_1, L';', L':'},      {VK_OEM_PLUS, L'=', L'+'}, {VK_OEM_COMMA, L',', L'<'}, {VK_OEM_MINUS, L'-', L'_'},
    {VK_OEM_PERIOD, L'.', L'>'}, {VK_OEM_2, L'/', L'?'},    {VK_OEM_3, L'`', L'~'},     {VK_OEM_4, L'[', L'{'},
    {VK_OEM_5, L'\\', L'|'},     {VK_OEM_6, L']', L'}'},    {VK_OEM_7, L'\'', L'"'},
};
constexpr wchar_t kShiftedDigits[] = L")!@#$%^&*(";

struct PendingKey {
  MSG msg;
  int ch;  // the display's character for the press; -1: none given
};

std::mutex g_pendingLock;
std::deque<PendingKey>& PendingKeys() {
  static std::deque<PendingKey> pending;
  return pending;
}

// The key-down the thread read last, with the display's character for it.
thread_local PendingKey t_read{MSG{}, -1};

bool Same(const MSG& a, const MSG& b) {
  return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}

void Apply(const PendingKey& k) {
  SetKey(static_cast<UINT>(k.msg.wParam), k.msg.message == WM_KEYDOWN || k.msg.message == WM_SYSKEYDOWN);
}

}  // namespace

void SetKey(UINT vk, bool down) {
  if (vk > 255) return;
  unsigned char v = g_keys[vk].load();
  if (down && !(v & 1)) v ^= 2;
  g_keys[vk].store(static_cast<unsigned char>(down ? (v | 1) : (v & ~1)));
}

bool IsDown(UINT vk) { return vk <= 255 && (g_keys[vk].load() & 1); }
bool Toggled(UINT vk) { return vk <= 255 && (g_keys[vk].load() & 2); }

void Reset() {
  for (auto& k : g_keys) k.store(0);
  std::lock_guard<std::mutex> lock(g_pendingLock);
  PendingKeys().clear();
}

void Pending(const MSG& msg, int ch) {
  std::lock_guard<std::mutex> lock(g_pendingLock);
  PendingKeys().push_back(PendingKey{msg, ch});
}

void Retrieved(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP && msg.message != WM_SYSKEYDOWN &&
      msg.message != WM_SYSKEYUP)
    return;
  std::lock_guard<std::mutex> lock(g_pendingLock);
  auto& pending = PendingKeys();
  auto it = std::find_if(pending.begin(), pending.end(), [&](const PendingKey& p) { return Same(p.msg, msg); });
  if (it == pending.end()) return;  // posted by someone else: no key moved
  t_read = *it;
  // Keys whose messages were lost (their window died) count as read.
  std::for_each(pending.begin(), it + 1, Apply);
  pending.erase(pending.begin(), it + 1);
}

bool LookedUp(const MSG& msg, wchar_t* ch) {
  if (t_read.ch < 0 || !Same(t_read.msg, msg)) return false;
  *ch = static_cast<wchar_t>(t_read.ch);
  return true;
}

wchar_t CharOf(UINT vk, bool shift, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return static_cast<wchar_t>(vk - 'A' + 1);
    return static_cast<wchar_t>(shift ? vk : vk - 'A' + 'a');
  }
  if (ctrl) return 0;
  if (vk >= '0' && vk <= '9') return shift ? kShiftedDigits[vk - '0'] : static_cast<wchar_t>(vk);
  switch (vk) {
    case VK_SPACE:
    case VK_RETURN:
    case VK_BACK:
    case VK_TAB:
    case VK_ESCAPE:
      return static_cast<wchar_t>(vk);
  }
  for (const Oem& o : kOem)
    if (o.vk == vk) return shift ? o.shifted : o.plain;
  return 0;
}

bool KeyOf(wchar_t ch, UINT* vk, bool* shift) {
  if (ch == L'\n') ch = L'\r';  // Enter types either
  if (!ch) return false;
  // The layout read backwards: a key without Shift first, as a typist would.
  for (bool s : {false, true})
    for (UINT k = 1; k < 256; ++k)
      if (CharOf(k, s, false) == ch) {
        if (vk) *vk = k;
        if (shift) *shift = s;
        return true;
      }
  return false;
}

}  // namespace qx::keyboard

SHORT GetKeyState(int nVirtKey) {
  const UINT vk = static_cast<UINT>(nVirtKey);
  return static_cast<SHORT>((qx::keyboard::IsDown(vk) ? 0x8000u : 0u) | (qx::keyboard::Toggled(vk) ? 1u : 0u));
}
