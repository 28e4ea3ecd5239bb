// The synthetic mouse: cursor shapes and position, capture, tracking, double clicks, and the
// default handling of the mouse's window messages (hit tests, moving and sizing by the cursor).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "qx/clock.h"
#include "qx/display.h"
#include "qx/mouse.h"
#include "textout.h"
#include "wincore.h"

using qx::text::Fail;
using namespace qx::win;

namespace {

struct Cursor : qx::handles::Object {
  bool ClosableByCloseHandle() const override { return false; }
  int id = 0;
};

constexpr int kCursorIds[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                              32644, 32645, 32646, 32648, 32649, 32650, 32651};
constexpr UINT_PTR kHoverTimer = 0x7FFFFF01;  // above every id the product and the toolkit use
constexpr DWORD kHoverDefaultMs = 400;
constexpr UINT kDoubleClickMs = 500;
constexpr int kDoubleClickBox = 4;

struct Track {
  HWND hwnd = nullptr;
  bool leave = false;
  bool hover = false;
  DWORD hoverMs = 0;
};

struct MoveSize {
  HWND hwnd = nullptr;
  UINT edge = 0;  // 0: move; else WMSZ_*
  POINT start{};
  RECT rect{};
  POINT minTrack{};
  POINT maxTrack{};
};

struct LastPress {
  HWND hwnd = nullptr;
  int button = -1;
  uint64_t tick = 0;
  POINT pt{};
};

// The left press that may start a move or a size (its command comes while its message is handled,
// when the cursor may have gone on and the button come up already).
struct Drag {
  HWND top = nullptr;  // the top-level window pressed; null once a move or size took it
  POINT pressed{};
  bool released = false;
  POINT releasedAt{};
};

struct State {
  POINT cursor{0, 0};
  HCURSOR current = nullptr;
  bool currentSet = false;
  HWND capture = nullptr;
  bool down[3] = {false, false, false};
  bool overKnown = false;  // a real display names the window under the pointer
  HWND over = nullptr;
  Track track;
  MoveSize moving;
  Drag drag;
  LastPress last;
  std::map<int, HCURSOR> cursors;
};

std::mutex& Mutex() {
  static std::mutex m;
  return m;
}

State& S() {
  static State s;
  return s;
}

// Mutex() held.
HCURSOR CursorOf(int id) {
  auto& cursors = S().cursors;
  auto it = cursors.find(id);
  if (it != cursors.end()) return it->second;
  auto c = std::make_shared<Cursor>();
  c->id = id;
  HCURSOR h = static_cast<HCURSOR>(qx::handles::Insert(c));
  cursors[id] = h;
  return h;
}

// Mutex() held: the arrow until a cursor is set (null included).
HCURSOR CurrentCursor() { return S().currentSet ? S().current : CursorOf(32512); }

// Mutex() held.
HWND LiveCapture() {
  HWND& c = S().capture;
  if (c && !IsWindow(c)) c = nullptr;
  return c;
}

// The top-level window under the cursor: the one the display names, else the layer's z-order's.
HWND UnderCursor(POINT pt) {
  {
    std::lock_guard<std::mutex> lock(Mutex());
    if (S().overKnown) return S().over && IsWindow(S().over) ? S().over : nullptr;
  }
  return WindowFromPoint(pt);
}

HWND TopLevel(HWND h) {
  while (h && (GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) h = GetParent(h);
  return h;
}

WPARAM KeysHeld() {
  std::lock_guard<std::mutex> lock(Mutex());
  const bool* down = S().down;
  return (down[qx::mouse::kLeft] ? MK_LBUTTON : 0) | (down[qx::mouse::kRight] ? MK_RBUTTON : 0) |
         (down[qx::mouse::kMiddle] ? MK_MBUTTON : 0);
}

LPARAM PointParam(POINT pt) { return MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)); }

void CALLBACK HoverTimerProc(HWND hwnd, UINT, UINT_PTR, DWORD) {
  KillTimer(hwnd, kHoverTimer);
  POINT pt;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    Track& t = S().track;
    if (t.hwnd != hwnd || !t.hover) return;
    t.hover = false;
    if (!t.leave) t.hwnd = nullptr;
    pt = S().cursor;
  }
  if (TopLevel(hwnd) != UnderCursor(pt)) return;
  ScreenToClient(hwnd, &pt);
  PostMessageW(hwnd, WM_MOUSEHOVER, KeysHeld(), PointParam(pt));
}

// The window tracked for leaving is told when the cursor is no longer over it; a hover wait
// starts again on every move.
void FollowTracking(POINT pt) {
  Track t;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    t = S().track;
  }
  if (!t.hwnd) return;
  if (!IsWindow(t.hwnd)) {
    std::lock_guard<std::mutex> lock(Mutex());
    S().track = Track{};
    return;
  }
  if (TopLevel(t.hwnd) != UnderCursor(pt)) {
    {
      std::lock_guard<std::mutex> lock(Mutex());
      S().track = Track{};
    }
    if (t.hover) KillTimer(t.hwnd, kHoverTimer);
    if (t.leave) PostMessageW(t.hwnd, WM_MOUSELEAVE, 0, 0);
    return;
  }
  if (t.hover) SetTimer(t.hwnd, kHoverTimer, t.hoverMs, HoverTimerProc);
}

// Each button's messages, by qx::mouse::Button; a double click off the client area is a press
// but for the left button.
struct ButtonMessages {
  UINT down, up, dbl, ncDown, ncUp, ncDbl;
};
constexpr ButtonMessages kButtonMessages[] = {
    {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK},
    {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, WM_NCRBUTTONDOWN},
    {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, WM_NCMBUTTONDOWN, WM_NCMBUTTONUP, WM_NCMBUTTONDOWN},
};

UINT ClientMessage(UINT kind, int button, bool dbl) {
  if (kind == WM_MOUSEMOVE) return WM_MOUSEMOVE;
  const ButtonMessages& b = kButtonMessages[button];
  if (kind == WM_LBUTTONUP) return b.up;
  return dbl ? b.dbl : b.down;
}

UINT NonClientMessage(UINT kind, int button, bool dbl) {
  if (kind == WM_MOUSEMOVE) return WM_NCMOUSEMOVE;
  const ButtonMessages& b = kButtonMessages[button];
  if (kind == WM_LBUTTONUP) return b.ncUp;
  return dbl ? b.ncDbl : b.ncDown;
}

// Mutex() not held. kind: WM_MOUSEMOVE, WM_LBUTTONDOWN (a press), WM_LBUTTONUP (a release) or
// WM_MOUSEWHEEL.
void Deliver(UINT kind, int button, int wheel) {
  POINT pt;
  HWND capture;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    pt = S().cursor;
    capture = LiveCapture();
  }
  HWND target = capture ? capture : UnderCursor(pt);
  if (!target) return;
  if (!IsWindowEnabled(target)) {
    // A press on a window that waits for a dialog brings the dialog forward.
    const HWND popup = qx::display::EnabledPopup(TopLevel(target));
    if (kind == WM_LBUTTONDOWN && popup != TopLevel(target)) SetForegroundWindow(popup);
    return;
  }
  LRESULT hit = HTCLIENT;
  if (!capture) hit = SendMessageW(target, WM_NCHITTEST, 0, PointParam(pt));
  if (hit < HTNOWHERE) return;
  bool dbl = false;
  if (kind == WM_LBUTTONDOWN) {
    std::lock_guard<std::mutex> lock(Mutex());
    LastPress& last = S().last;
    const uint64_t now = qx::clock::TickMs();
    dbl = last.hwnd == target && last.button == button && now - last.tick <= kDoubleClickMs &&
          std::abs(pt.x - last.pt.x) <= kDoubleClickBox / 2 && std::abs(pt.y - last.pt.y) <= kDoubleClickBox / 2;
    // A third press starts over.
    last = dbl ? LastPress{} : LastPress{target, button, now, pt};
  }
  const UINT msg = kind == WM_MOUSEWHEEL ? WM_MOUSEWHEEL
                   : hit == HTCLIENT     ? ClientMessage(kind, button, dbl)
                                         : NonClientMessage(kind, button, dbl);
  bool eat = false;
  if (kind == WM_LBUTTONDOWN && !capture) {
    HWND top = TopLevel(target);
    if (top != GetForegroundWindow()) {
      LRESULT ma = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(hit, msg));
      if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) SetForegroundWindow(top);
      eat = ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT;
    }
  }
  if (!capture) SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, msg));
  if (eat || !IsWindow(target)) return;
  const WPARAM keys = KeysHeld();
  if (msg == WM_MOUSEWHEEL) {
    PostMessageW(target, msg, MAKEWPARAM(keys, static_cast<WORD>(wheel)), PointParam(pt));
  } else if (hit == HTCLIENT) {
    ScreenToClient(target, &pt);
    PostMessageW(target, msg, keys, PointParam(pt));
  } else {
    PostMessageW(target, msg, static_cast<WPARAM>(hit), PointParam(pt));
  }
}

// The rectangle of a move or size with the cursor at pt; false when it does not change it.
bool MoveSizeRectFrom(const MoveSize& m, POINT pt, RECT* out) {
  const LONG dx = pt.x - m.start.x, dy = pt.y - m.start.y;
  RECT r = m.rect;
  if (m.edge == 0) {
    r = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  } else {
    const bool left = m.edge == WMSZ_LEFT || m.edge == WMSZ_TOPLEFT || m.edge == WMSZ_BOTTOMLEFT;
    const bool right = m.edge == WMSZ_RIGHT || m.edge == WMSZ_TOPRIGHT || m.edge == WMSZ_BOTTOMRIGHT;
    const bool top = m.edge == WMSZ_TOP || m.edge == WMSZ_TOPLEFT || m.edge == WMSZ_TOPRIGHT;
    const bool bottom = m.edge == WMSZ_BOTTOM || m.edge == WMSZ_BOTTOMLEFT || m.edge == WMSZ_BOTTOMRIGHT;
    // The moving edge stops where the size leaves the tracking limits.
    auto clampSize = [](LONG size, LONG lo, LONG hi) { return std::clamp(size, lo, std::max(lo, hi)); };
    if (left) r.left = r.right - clampSize(r.right - (r.left + dx), m.minTrack.x, m.maxTrack.x);
    if (right) r.right = r.left + clampSize(r.right + dx - r.left, m.minTrack.x, m.maxTrack.x);
    if (top) r.top = r.bottom - clampSize(r.bottom - (r.top + dy), m.minTrack.y, m.maxTrack.y);
    if (bottom) r.bottom = r.top + clampSize(r.bottom + dy - r.top, m.minTrack.y, m.maxTrack.y);
  }
  *out = r;
  return r.left != m.rect.left || r.top != m.rect.top || r.right != m.rect.right || r.bottom != m.rect.bottom;
}

// Mutex() not held: the rectangle of a move or size in progress at the cursor.
bool MoveSizeRect(POINT pt, HWND* hwnd, RECT* out) {
  std::lock_guard<std::mutex> lock(Mutex());
  MoveSize& m = S().moving;
  if (!m.hwnd) return false;
  if (!IsWindow(m.hwnd)) {
    m = MoveSize{};
    return false;
  }
  MoveSizeRectFrom(m, pt, out);
  *hwnd = m.hwnd;
  return true;
}

MINMAXINFO AskMinMax(HWND hwnd, const MONITORINFO& mi) {
  const RECT& work = mi.rcWork;
  const RECT screen = VirtualScreen();
  MINMAXINFO mmi{};
  mmi.ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
  mmi.ptMaxPosition = POINT{work.left - mi.rcMonitor.left, work.top - mi.rcMonitor.top};
  mmi.ptMinTrackSize = POINT{0, 0};
  mmi.ptMaxTrackSize = POINT{screen.right - screen.left, screen.bottom - screen.top};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  return mmi;
}

MONITORINFO MonitorOf(HWND hwnd) {
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi);
  return mi;
}

}  // namespace

namespace qx::win {

RECT MaximizedRect(HWND hwnd) {
  MONITORINFO mi = MonitorOf(hwnd);
  MINMAXINFO mmi = AskMinMax(hwnd, mi);
  const LONG x = mi.rcMonitor.left + mmi.ptMaxPosition.x, y = mi.rcMonitor.top + mmi.ptMaxPosition.y;
  return RECT{x, y, x + mmi.ptMaxSize.x, y + mmi.ptMaxSize.y};
}

void BeginMoveSize(HWND hwnd, WPARAM command) {
  const UINT cmd = static_cast<UINT>(command) & 0xFFF0;
  const UINT edge = cmd == SC_SIZE ? static_cast<UINT>(command) & 0xF : 0;
  if (cmd == SC_SIZE && (edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT)) return;
  MoveSize m;
  m.hwnd = hwnd;
  m.edge = edge;
  if (!GetWindowRect(hwnd, &m.rect)) return;
  if (edge) {
    MINMAXINFO mmi = AskMinMax(hwnd, MonitorOf(hwnd));
    m.minTrack = mmi.ptMinTrackSize;
    m.maxTrack = mmi.ptMaxTrackSize;
  }
  Drag drag;
  bool held;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    drag = S().drag;
    held = S().down[qx::mouse::kLeft];
    // Without a press of this window there is nothing to follow.
    if (drag.top != hwnd || (!held && !drag.released)) return;
    S().drag.top = nullptr;
  }
  // A window manager moves the window itself, and the button's release is its own.
  if (!edge && held && qx::display::BeginMove(hwnd, drag.pressed)) {
    std::lock_guard<std::mutex> lock(Mutex());
    S().down[qx::mouse::kLeft] = false;
    return;
  }
  m.start = drag.pressed;
  POINT to;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    if (held && S().down[qx::mouse::kLeft]) S().moving = m;
    to = S().down[qx::mouse::kLeft] ? S().cursor : drag.releasedAt;
  }
  // The cursor may have gone on, or the button come up, before the command came: the window
  // catches up at once.
  RECT r;
  if (MoveSizeRectFrom(m, to, &r))
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT DefMouseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCHITTEST: {
      RECT r{};
      GetWindowRect(hwnd, &r);
      POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom ? HTCLIENT : HTNOWHERE;
    }
    case WM_SETCURSOR: {
      LPCWSTR shape = IDC_ARROW;
      switch (static_cast<short>(LOWORD(lParam))) {
        case HTLEFT:
        case HTRIGHT:
          shape = IDC_SIZEWE;
          break;
        case HTTOP:
        case HTBOTTOM:
          shape = IDC_SIZENS;
          break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
          shape = IDC_SIZENWSE;
          break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
          shape = IDC_SIZENESW;
          break;
      }
      SetCursor(LoadCursorW(nullptr, shape));
      return TRUE;
    }
    case WM_MOUSEACTIVATE:
      // A window made never to take the activation keeps it away from its click too.
      return (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) ? MA_NOACTIVATE : MA_ACTIVATE;
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION)
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
      else if (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT)
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE | (wParam - HTLEFT + WMSZ_LEFT), lParam);
      return 0;
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTCAPTION && (GetWindowLongW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX))
        SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      return 0;
  }
  return 0;
}

}  // namespace qx::win

namespace qx::mouse {

int CursorId(HCURSOR cursor) {
  auto c = qx::handles::Get<Cursor>(cursor);
  return c ? c->id : 0;
}

namespace {

void MoveKnowing(POINT screen, bool known, HWND over) {
  {
    std::lock_guard<std::mutex> lock(Mutex());
    S().cursor = screen;
    S().overKnown = known;
    S().over = over;
  }
  HWND moving;
  RECT r;
  if (MoveSizeRect(screen, &moving, &r)) {
    SetWindowPos(moving, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  FollowTracking(screen);
  Deliver(WM_MOUSEMOVE, kLeft, 0);
}

}  // namespace

void Move(POINT screen) { MoveKnowing(screen, false, nullptr); }

void MoveOver(POINT screen, HWND top) { MoveKnowing(screen, true, top); }

void Press(Button button) {
  POINT at;
  HWND capture;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    S().down[button] = true;
    at = S().cursor;
    capture = LiveCapture();
  }
  if (button == kLeft) {
    const HWND top = TopLevel(capture ? capture : UnderCursor(at));
    std::lock_guard<std::mutex> lock(Mutex());
    S().drag = Drag{top, at, false, {}};
  }
  Deliver(WM_LBUTTONDOWN, button, 0);
}

void Release(Button button) {
  {
    std::lock_guard<std::mutex> lock(Mutex());
    S().down[button] = false;
    if (button == kLeft) S().drag.released = true, S().drag.releasedAt = S().cursor;
    // The release that ends a move or size is its own.
    if (button == kLeft && S().moving.hwnd) {
      S().moving = MoveSize{};
      return;
    }
  }
  Deliver(WM_LBUTTONUP, button, 0);
}

void Wheel(int delta) { Deliver(WM_MOUSEWHEEL, kLeft, delta); }

void Reset() {
  std::lock_guard<std::mutex> lock(Mutex());
  auto cursors = std::move(S().cursors);
  S() = State{};
  S().cursors = std::move(cursors);
}

}  // namespace qx::mouse

HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  const ULONG_PTR id = reinterpret_cast<ULONG_PTR>(lpCursorName);
  if (hInstance || !IS_INTRESOURCE(lpCursorName) ||
      std::find(std::begin(kCursorIds), std::end(kCursorIds), static_cast<int>(id)) == std::end(kCursorIds))
    return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, HCURSOR{});
  std::lock_guard<std::mutex> lock(Mutex());
  return CursorOf(static_cast<int>(id));
}

HCURSOR SetCursor(HCURSOR hCursor) {
  std::lock_guard<std::mutex> lock(Mutex());
  HCURSOR old = CurrentCursor();
  S().current = hCursor;
  S().currentSet = true;
  return old;
}

HCURSOR GetCursor() {
  std::lock_guard<std::mutex> lock(Mutex());
  return CurrentCursor();
}

BOOL GetCursorPos(LPPOINT lpPoint) {
  if (!lpPoint) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> lock(Mutex());
  *lpPoint = S().cursor;
  return TRUE;
}

BOOL SetCursorPos(int X, int Y) {
  qx::mouse::Move(POINT{X, Y});
  return TRUE;
}

HWND SetCapture(HWND hWnd) {
  if (!IsWindow(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{});
  HWND old;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    old = LiveCapture();
    S().capture = hWnd;
  }
  if (old && old != hWnd) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    old = LiveCapture();
    S().capture = nullptr;
  }
  if (old) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard<std::mutex> lock(Mutex());
  return LiveCapture();
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack) {
  if (!lpEventTrack || lpEventTrack->cbSize != sizeof(TRACKMOUSEEVENT)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  TRACKMOUSEEVENT& e = *lpEventTrack;
  if (e.dwFlags & TME_QUERY) {
    std::lock_guard<std::mutex> lock(Mutex());
    const Track& t = S().track;
    e.hwndTrack = t.hwnd;
    e.dwFlags = (t.leave ? TME_LEAVE : 0) | (t.hover ? TME_HOVER : 0);
    e.dwHoverTime = t.hoverMs;
    return TRUE;
  }
  if (!IsWindow(e.hwndTrack)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  const bool leave = (e.dwFlags & TME_LEAVE) != 0, hover = (e.dwFlags & TME_HOVER) != 0;
  if (e.dwFlags & TME_CANCEL) {
    bool killHover = false;
    {
      std::lock_guard<std::mutex> lock(Mutex());
      Track& t = S().track;
      if (t.hwnd != e.hwndTrack) return TRUE;
      if (leave) t.leave = false;
      if (hover) killHover = t.hover, t.hover = false;
      if (!t.leave && !t.hover) t = Track{};
    }
    if (killHover) KillTimer(e.hwndTrack, kHoverTimer);
    return TRUE;
  }
  POINT pt;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    pt = S().cursor;
  }
  if (TopLevel(e.hwndTrack) != UnderCursor(pt)) {
    // Not over the window: it has already left.
    if (leave) PostMessageW(e.hwndTrack, WM_MOUSELEAVE, 0, 0);
    return TRUE;
  }
  const DWORD ms = e.dwHoverTime == HOVER_DEFAULT ? kHoverDefaultMs : e.dwHoverTime;
  HWND previous;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    Track& t = S().track;
    previous = t.hwnd != e.hwndTrack && t.hover ? t.hwnd : nullptr;
    if (t.hwnd != e.hwndTrack) t = Track{};
    t.hwnd = e.hwndTrack;
    t.leave = t.leave || leave;
    if (hover) t.hover = true, t.hoverMs = ms;
  }
  if (previous) KillTimer(previous, kHoverTimer);
  if (hover) SetTimer(e.hwndTrack, kHoverTimer, ms, HoverTimerProc);
  return TRUE;
}

UINT GetDoubleClickTime() { return kDoubleClickMs; }
