// The headless screen's picture: monitors and the visible windows' back buffers, for screen
// captures (BitBlt from the desktop's DC) and the test driver's screenshots.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "qx/soui.h"
#include "qx/ui.h"

namespace {

constexpr uint32_t kDesktop = 0xFF235A8Cu;    // monitors' background
constexpr uint32_t kNoMonitor = 0xFF000000u;  // between monitors of different sizes

BOOL CALLBACK AddMonitor(HMONITOR mon, HDC, LPRECT, LPARAM data) {
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  if (GetMonitorInfoW(mon, &mi)) reinterpret_cast<std::vector<RECT>*>(data)->push_back(mi.rcMonitor);
  return TRUE;
}

// Straight-alpha source over an opaque destination.
uint32_t Over(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24;
  if (a == 255) return src;
  if (a == 0) return dst;
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

}  // namespace

namespace qx::ui {

Screen ComposeScreen() {
  Screen out;
  std::vector<RECT> monitors;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  if (monitors.empty()) return out;
  RECT all = monitors[0];
  for (const RECT& m : monitors) {
    all.left = std::min(all.left, m.left), all.top = std::min(all.top, m.top);
    all.right = std::max(all.right, m.right), all.bottom = std::max(all.bottom, m.bottom);
  }
  out.left = all.left, out.top = all.top, out.width = all.right - all.left, out.height = all.bottom - all.top;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, kNoMonitor);
  auto at = [&](int x, int y) -> uint32_t& {
    return out.pixels[static_cast<size_t>(y - all.top) * out.width + (x - all.left)];
  };
  for (const RECT& m : monitors)
    for (int y = m.top; y < m.bottom; ++y)
      for (int x = m.left; x < m.right; ++x) at(x, y) = kDesktop;
  // Top-level windows come top first.
  std::vector<HWND> order;
  for (HWND hwnd = GetWindow(GetDesktopWindow(), GW_HWNDFIRST); hwnd; hwnd = GetWindow(hwnd, GW_HWNDNEXT))
    order.push_back(hwnd);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    HWND hwnd = *it;
    if (!IsWindowVisible(hwnd)) continue;
    UpdateWindow(hwnd);
    SOUI::IRenderTarget* rt = qx::soui::Surface(hwnd);
    RECT rc{};
    if (!rt || !GetWindowRect(hwnd, &rc)) continue;
    const SIZE sz = rt->GetSize();
    const int right = std::min<LONG>({rc.left + sz.cx, rc.right, all.right});
    const int bottom = std::min<LONG>({rc.top + sz.cy, rc.bottom, all.bottom});
    for (int y = std::max(rc.top, all.top); y < bottom; ++y)
      for (int x = std::max(rc.left, all.left); x < right; ++x)
        at(x, y) = Over(qx::soui::Pixel(hwnd, x - rc.left, y - rc.top), at(x, y));
  }
  return out;
}

}  // namespace qx::ui
