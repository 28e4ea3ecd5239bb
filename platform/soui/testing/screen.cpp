// The driver's screenshot of the whole virtual screen.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "SDriver.h"
#include "qx/soui.h"

namespace SOUI::testing {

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

bool ScreenShot(const std::string& hostPng, SIZE* size) {
  std::vector<RECT> monitors;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  if (monitors.empty()) return false;
  RECT all = monitors[0];
  for (const RECT& m : monitors) {
    all.left = std::min(all.left, m.left), all.top = std::min(all.top, m.top);
    all.right = std::max(all.right, m.right), all.bottom = std::max(all.bottom, m.bottom);
  }
  const int w = all.right - all.left, h = all.bottom - all.top;
  std::vector<uint32_t> screen(static_cast<size_t>(w) * h, kNoMonitor);
  auto at = [&](int x, int y) -> uint32_t& { return screen[static_cast<size_t>(y - all.top) * w + (x - all.left)]; };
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
    IRenderTarget* rt = qx::soui::Surface(hwnd);
    RECT rc{};
    if (!rt || !GetWindowRect(hwnd, &rc)) continue;
    const SIZE sz = rt->GetSize();
    const int right = std::min<LONG>({rc.left + sz.cx, rc.right, all.right});
    const int bottom = std::min<LONG>({rc.top + sz.cy, rc.bottom, all.bottom});
    for (int y = std::max(rc.top, all.top); y < bottom; ++y)
      for (int x = std::max(rc.left, all.left); x < right; ++x)
        at(x, y) = Over(qx::soui::Pixel(hwnd, x - rc.left, y - rc.top), at(x, y));
  }
  if (!qx::soui::WritePixelsPng(screen.data(), w, h, hostPng)) return false;
  if (size) *size = SIZE{w, h};
  return true;
}

}  // namespace SOUI::testing
