// Monitors of the machine description: "monitors": [{"width", "height", "dpi", "x", "y",
// "work": {"left", "top", "right", "bottom"}, "primary"}]. Without x and y the monitors stand side
// by side from (0, 0); the work area defaults to the monitor less a 40-pixel task bar at the bottom;
// the primary monitor defaults to the first. A display that names its monitors (the X11 back end)
// stands in for them; without its window manager's work area the task-bar rule gives theirs.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include "qx/display.h"
#include "qx/fixme.h"
#include "qx/handles.h"
#include "qx/machine.h"
#include "textout.h"
#include "wincore.h"

using qx::text::Fail;

namespace {

constexpr LONG kTaskBar = 40;

using Monitor = qx::display::Monitor;

std::vector<Monitor> Monitors() {
  std::vector<Monitor> out;
  if (qx::display::DisplayMonitors(&out) && !out.empty()) {
    for (Monitor& m : out)
      if (!m.workKnown) m.work = RECT{m.rect.left, m.rect.top, m.rect.right, m.rect.bottom - kTaskBar};
    return out;
  }
  out.clear();
  auto snap = qx::machine::Current();
  LONG nextX = 0;
  bool anyPrimary = false;
  for (const auto& m : snap->monitors) {
    const LONG w = m.width, h = m.height;
    const LONG x = m.x.value_or(nextX), y = m.y.value_or(0);
    Monitor mon{{x, y, x + w, y + h}, {x, y, x + w, y + h - kTaskBar}, m.primary};
    if (m.work)
      mon.work = RECT{m.work->left.value_or(x), m.work->top.value_or(y), m.work->right.value_or(x + w),
                      m.work->bottom.value_or(y + h)};
    anyPrimary = anyPrimary || mon.primary;
    nextX = x + w;
    out.push_back(mon);
  }
  if (out.empty()) {
    const qx::machine::Monitor m;
    out.push_back(Monitor{{0, 0, m.width, m.height}, {0, 0, m.width, m.height - kTaskBar}, true});
  }
  if (!anyPrimary) out[0].primary = true;
  return out;
}

// Stable handles: monitor i of whatever machine is current.
class MonitorObject : public qx::handles::Object {
 public:
  explicit MonitorObject(size_t index) : index(index) {}
  bool ClosableByCloseHandle() const override { return false; }
  const size_t index;
};

HMONITOR HandleOf(size_t index) {
  static std::mutex mutex;
  static std::vector<HMONITOR> handles;
  std::lock_guard<std::mutex> lock(mutex);
  while (handles.size() <= index)
    handles.push_back(static_cast<HMONITOR>(qx::handles::Insert(std::make_shared<MonitorObject>(handles.size()))));
  return handles[index];
}

// The common part of two rectangles; empty (no width or no height) when they do not meet.
RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

LONG Overlap(const RECT& a, const RECT& b) {
  const RECT r = Intersect(a, b);
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  return w > 0 && h > 0 ? w * h : 0;
}

LONG Distance(const RECT& a, const RECT& b) {
  const LONG dx = std::max<LONG>({0, b.left - a.right, a.left - b.right});
  const LONG dy = std::max<LONG>({0, b.top - a.bottom, a.top - b.bottom});
  return dx + dy;
}

// The index of the monitor for the rectangle, -1 for none.
int Pick(const std::vector<Monitor>& mons, const RECT& r, DWORD flags) {
  int best = -1;
  LONG bestArea = 0;
  for (size_t i = 0; i < mons.size(); ++i) {
    const LONG a = Overlap(mons[i].rect, r);
    if (a > bestArea) best = static_cast<int>(i), bestArea = a;
  }
  if (best >= 0) return best;
  if (flags == MONITOR_DEFAULTTOPRIMARY) {
    for (size_t i = 0; i < mons.size(); ++i)
      if (mons[i].primary) return static_cast<int>(i);
  }
  if (flags == MONITOR_DEFAULTTONEAREST) {
    LONG bestDistance = INT_MAX;
    for (size_t i = 0; i < mons.size(); ++i) {
      const LONG d = Distance(mons[i].rect, r);
      if (d < bestDistance) best = static_cast<int>(i), bestDistance = d;
    }
  }
  return best;
}

HMONITOR FromRect(const RECT& r, DWORD flags) {
  const int i = Pick(Monitors(), r, flags);
  return i < 0 ? nullptr : HandleOf(static_cast<size_t>(i));
}

}  // namespace

namespace qx::win {

RECT VirtualScreen() {
  auto mons = Monitors();
  RECT all = mons[0].rect;
  for (const auto& m : mons) {
    all.left = std::min(all.left, m.rect.left), all.top = std::min(all.top, m.rect.top);
    all.right = std::max(all.right, m.rect.right), all.bottom = std::max(all.bottom, m.rect.bottom);
  }
  return all;
}

}  // namespace qx::win

HMONITOR MonitorFromRect(LPCRECT lprc, DWORD dwFlags) {
  if (!lprc) return Fail(ERROR_INVALID_PARAMETER, HMONITOR{});
  return FromRect(*lprc, dwFlags);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags) { return FromRect(RECT{pt.x, pt.y, pt.x + 1, pt.y + 1}, dwFlags); }

HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) return dwFlags == MONITOR_DEFAULTTONULL ? nullptr : FromRect(RECT{}, dwFlags);
  if (r.right <= r.left) r.right = r.left + 1;  // an empty window counts by its position
  if (r.bottom <= r.top) r.bottom = r.top + 1;
  return FromRect(r, dwFlags);
}

BOOL GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi) {
  if (!lpmi || (lpmi->cbSize != sizeof(MONITORINFO) && lpmi->cbSize != sizeof(MONITORINFOEXW)))
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto obj = qx::handles::Get<MonitorObject>(hMonitor);
  auto mons = Monitors();
  if (!obj || obj->index >= mons.size()) return Fail(ERROR_INVALID_MONITOR_HANDLE, FALSE);
  const Monitor& m = mons[obj->index];
  lpmi->rcMonitor = m.rect;
  lpmi->rcWork = m.work;
  lpmi->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
  if (lpmi->cbSize == sizeof(MONITORINFOEXW)) {
    auto* ex = reinterpret_cast<LPMONITORINFOEXW>(lpmi);
    std::wstring name = L"\\\\.\\DISPLAY" + std::to_wstring(obj->index + 1);
    std::wmemset(ex->szDevice, 0, CCHDEVICENAME);
    std::wmemcpy(ex->szDevice, name.c_str(), std::min<size_t>(name.size(), CCHDEVICENAME - 1));
  }
  return TRUE;
}

BOOL EnumDisplayMonitors(HDC hdc, LPCRECT lprcClip, MONITORENUMPROC lpfnEnum, LPARAM dwData) {
  if (!lpfnEnum) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto mons = Monitors();
  for (size_t i = 0; i < mons.size(); ++i) {
    RECT r = mons[i].rect;
    if (lprcClip) {
      r = Intersect(r, *lprcClip);
      if (r.right <= r.left || r.bottom <= r.top) continue;
    }
    if (!lpfnEnum(HandleOf(i), hdc, &r, dwData)) break;
  }
  return TRUE;
}

int GetSystemMetrics(int nIndex) {
  if (nIndex == SM_SERVERR2) return qx::machine::Current()->windows.serverR2 ? 1 : 0;
  if (nIndex != SM_CXSCREEN && nIndex != SM_CYSCREEN) {
    qx::Fixme("GetSystemMetrics", "index %d answers 0", nIndex);
    return 0;
  }
  for (const Monitor& m : Monitors())
    if (m.primary) return nIndex == SM_CXSCREEN ? m.rect.right - m.rect.left : m.rect.bottom - m.rect.top;
  return 0;
}

BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni) {
  (void)uiParam;
  if (fWinIni) qx::Fixme("SystemParametersInfoW", "fWinIni 0x%x ignored", fWinIni);
  if (uiAction != SPI_GETWORKAREA) {
    qx::Fixme("SystemParametersInfoW", "action 0x%x unsupported", uiAction);
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (!pvParam) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  for (const Monitor& m : Monitors())
    if (m.primary) *static_cast<RECT*>(pvParam) = m.work;
  return TRUE;
}
