// Window state (visibility, show state, enabled, focus, activation) and geometry.
#include <windows.h>

#include <algorithm>

#include "qx/display.h"
#include "textout.h"
#include "wincore.h"

using qx::text::Fail;
using namespace qx::win;
using qx::sync::Lock;

namespace {

// Lock() not held.
std::shared_ptr<Window> Live(HWND hwnd) {
  std::lock_guard<std::mutex> lock(Lock());
  return Find(hwnd);
}

bool Mine(const std::shared_ptr<Window>& w) { return w && w->tid == GetCurrentThreadId(); }

// Another process's window's fields; zeros when it is gone.
RemoteReply ReadOf(const qx::windowdir::Row& row) {
  RemoteReply r;
  if (RemoteRead(row, &r)) return RemoteReply{};
  return r;
}

// The process that held the foreground (another than `taker`) makes its window inactive.
void TellLosingProcess(uint32_t before, DWORD taker) {
  if (!before) return;
  auto row = qx::windowdir::Get(before);
  if (!row || row->pid == taker) return;
  if (row->pid == GetCurrentProcessId()) {
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(before));
    auto w = Live(hwnd);
    if (w && Mine(w) && GetActiveWindow() == hwnd) SetActiveWindow(nullptr);
    return;
  }
  RemoteJob(*row, RemoteJobKind::kDeactivate, {}, 0, nullptr);
}

LPARAM SizeParam(const RECT& r) { return MAKELPARAM(r.right - r.left, r.bottom - r.top); }

// Makes the window the active one of its thread and the foreground window.
void Activate(HWND hwnd) {
  std::shared_ptr<Window> w;
  {
    std::lock_guard<std::mutex> lock(Lock());
    w = Find(hwnd);
    if (!w || w->parent) return;
  }
  if (Mine(w)) {
    SetActiveWindow(hwnd);
  } else {
    std::lock_guard<std::mutex> lock(Lock());
    if (auto q = w->queue.lock()) q->active = hwnd;
  }
  std::lock_guard<std::mutex> lock(Lock());
  Foreground() = hwnd;
}

// Lock() held: moves a top-level window in the z-order.
void Restack(const std::shared_ptr<Window>& w, HWND after) {
  if (w->parent) return;
  auto& z = ZOrder();
  z.erase(std::remove(z.begin(), z.end(), w->hwnd), z.end());
  if (after == HWND_TOPMOST) {
    w->exStyle |= WS_EX_TOPMOST;
    z.insert(z.begin(), w->hwnd);
  } else if (after == HWND_NOTOPMOST) {
    w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    z.insert(z.begin(), w->hwnd);
  } else if (after == HWND_BOTTOM) {
    w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    z.push_back(w->hwnd);
  } else if (after == HWND_TOP) {
    z.insert(z.begin(), w->hwnd);
  } else {
    auto at = std::find(z.begin(), z.end(), after);
    z.insert(at == z.end() ? z.begin() : at + 1, w->hwnd);
  }
  // A window put at the top of the non-topmost band goes below the topmost windows.
  NormalizeZOrder();
}

BOOL ApplyWindowPos(HWND hWnd, HWND after, int X, int Y, int cx, int cy, UINT flags) {
  WINDOWPOS pos{hWnd, after, X, Y, cx, cy, flags};
  {
    std::lock_guard<std::mutex> lock(Lock());
    auto w = Find(hWnd);
    if (!w || w->desktop) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    RECT origin{};
    if (auto p = Find(w->parent)) origin = p->rect;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      const LONG width = r.right - r.left, height = r.bottom - r.top;
      r.left = origin.left + X, r.top = origin.top + Y;
      r.right = r.left + width, r.bottom = r.top + height;
    }
    if (!(flags & SWP_NOSIZE)) r.right = r.left + std::max(0, cx), r.bottom = r.top + std::max(0, cy);
    // Children move with their parent.
    const LONG dx = r.left - w->rect.left, dy = r.top - w->rect.top;
    if (dx || dy) {
      for (HWND h : AllWindows()) {
        if (!IsChildOf(h, hWnd)) continue;
        RECT& c = Find(h)->rect;
        c.left += dx, c.right += dx, c.top += dy, c.bottom += dy;
      }
    }
    w->rect = r;
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->restoreRect = r;
    if (!(flags & SWP_NOZORDER)) Restack(w, after);
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  }
  if (!(flags & SWP_NOACTIVATE)) Activate(hWnd);
  SendMessageW(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  qx::display::NotifyChanged(hWnd);
  return TRUE;
}

// Sets the calling thread's focus or active window (one of its own, or none); on a change,
// `tell(old, now)` sends the messages. Answers the old one.
HWND SwapThreadWindow(HWND Queue::*field, HWND hWnd, void (*tell)(HWND old, HWND now)) {
  auto q = MyQueue();
  HWND old;
  {
    std::lock_guard<std::mutex> lock(Lock());
    auto w = Find(hWnd);
    if (hWnd && !w) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{});
    if (hWnd && w->tid != q->tid) return Fail(ERROR_ACCESS_DENIED, HWND{});
    old = (*q).*field;
    (*q).*field = hWnd;
  }
  if (old != hWnd) tell(old, hWnd);
  return old;
}

HWND ThreadWindow(HWND Queue::*field) {
  auto q = MyQueue();
  std::lock_guard<std::mutex> lock(Lock());
  return (*q).*field;
}

}  // namespace

BOOL AnimateWindow(HWND hWnd, DWORD, DWORD dwFlags) {
  if (!IsWindow(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  int show = (dwFlags & AW_HIDE) ? SW_HIDE : (dwFlags & AW_ACTIVATE) ? SW_SHOWNORMAL : SW_SHOW;
  ShowWindow(hWnd, show);
  return TRUE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  if (auto row = Foreign(hWnd)) {
    LRESULT r = 0;
    if (uint32_t e = RemoteJob(*row, RemoteJobKind::kShow, {}, nCmdShow, &r)) return Fail(e, FALSE);
    return static_cast<BOOL>(r);
  }
  auto w = Live(hWnd);
  if (!w || w->desktop) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (!Mine(w)) {  // done on the window's own thread, as its messages must be
    LRESULT r = 0;
    RunOnWindowThread(
        w, [=] { return static_cast<LRESULT>(ShowWindow(hWnd, nCmdShow)); }, false, &r);
    return static_cast<BOOL>(r);
  }
  bool wasVisible, wasMin, wasMax;
  RECT before;
  {
    std::lock_guard<std::mutex> lock(Lock());
    wasVisible = (w->style & WS_VISIBLE) != 0;
    wasMin = (w->style & WS_MINIMIZE) != 0;
    wasMax = (w->style & WS_MAXIMIZE) != 0;
    before = w->rect;
  }
  const bool show = nCmdShow != SW_HIDE;
  if (show != wasVisible) SendMessageW(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  UINT sizeKind = SIZE_RESTORED;
  bool sized = false;
  const RECT maximized = nCmdShow == SW_MAXIMIZE && !wasMax ? MaximizedRect(hWnd) : RECT{};
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (!Find(hWnd)) return wasVisible;
    if (show)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    switch (nCmdShow) {
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE:
        if (!wasMin) w->style |= WS_MINIMIZE, sized = true, sizeKind = SIZE_MINIMIZED;
        break;
      case SW_MAXIMIZE:
        if (!wasMax) {
          if (!wasMin) w->restoreRect = w->rect;
          w->style = (w->style | WS_MAXIMIZE) & ~static_cast<DWORD>(WS_MINIMIZE);
          w->rect = maximized;
          sized = true, sizeKind = SIZE_MAXIMIZED;
        }
        break;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
        if (wasMin && wasMax && nCmdShow == SW_RESTORE) {  // back to the maximised state
          w->style &= ~static_cast<DWORD>(WS_MINIMIZE);
          sized = true, sizeKind = SIZE_MAXIMIZED;
        } else if (wasMin || wasMax) {
          w->style &= ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
          w->rect = w->restoreRect;
          sized = true;
        }
        break;
    }
  }
  if (sized) {
    RECT r{};
    GetWindowRect(hWnd, &r);
    SendMessageW(hWnd, WM_SIZE, sizeKind, sizeKind == SIZE_MINIMIZED ? 0 : SizeParam(r));
    if (sizeKind != SIZE_MINIMIZED && (r.left != before.left || r.top != before.top))
      SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
  }
  switch (nCmdShow) {
    case SW_SHOWNORMAL:
    case SW_SHOW:
    case SW_RESTORE:
    case SW_MAXIMIZE:
    case SW_SHOWMINIMIZED:
      Activate(hWnd);
      break;
    case SW_HIDE:
    case SW_MINIMIZE: {
      if (GetActiveWindow() == hWnd) SetActiveWindow(nullptr);
      std::lock_guard<std::mutex> lock(Lock());
      if (Foreground() == hWnd) Foreground() = nullptr;
      break;
    }
  }
  qx::display::NotifyChanged(hWnd);
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
  if (auto row = Foreign(hWnd)) return ReadOf(*row).visible ? TRUE : FALSE;
  std::lock_guard<std::mutex> lock(Lock());
  for (auto w = Find(hWnd); w; w = Find(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!w->parent) return TRUE;
  }
  return FALSE;
}

HWND WindowFromPoint(POINT Point) {
  std::lock_guard<std::mutex> lock(Lock());
  for (HWND h : ZOrder()) {
    auto w = Find(h);
    if (!w || w->desktop || !(w->style & WS_VISIBLE)) continue;
    const RECT& r = w->rect;
    if (Point.x >= r.left && Point.x < r.right && Point.y >= r.top && Point.y < r.bottom) return h;
  }
  return nullptr;
}

BOOL IsIconic(HWND hWnd) {
  if (auto row = Foreign(hWnd)) return ReadOf(*row).style & WS_MINIMIZE ? TRUE : FALSE;
  auto w = Live(hWnd);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hWnd) {
  auto w = Live(hWnd);
  return w && (w->style & WS_MAXIMIZE) && !(w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  bool wasDisabled;
  {
    std::lock_guard<std::mutex> lock(Lock());
    auto w = Find(hWnd);
    if (!w || w->desktop) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (bEnable)
      w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else
      w->style |= WS_DISABLED;
  }
  if (wasDisabled != !bEnable) {
    SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    qx::display::NotifyChanged(hWnd);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
  if (auto row = Foreign(hWnd)) return ReadOf(*row).style & WS_DISABLED ? FALSE : TRUE;
  auto w = Live(hWnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND SetFocus(HWND hWnd) {
  if (Foreign(hWnd)) return Fail(ERROR_ACCESS_DENIED, HWND{});
  return SwapThreadWindow(&Queue::focus, hWnd, [](HWND old, HWND now) {
    if (old) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(now), 0);
    if (now) SendMessageW(now, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  });
}

HWND GetFocus() { return ThreadWindow(&Queue::focus); }

HWND SetActiveWindow(HWND hWnd) {
  return SwapThreadWindow(&Queue::active, hWnd, [](HWND old, HWND now) {
    if (old) SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(now));
    if (now) SendMessageW(now, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    if (now) qx::display::NotifyActivated(now);
  });
}

HWND GetActiveWindow() { return ThreadWindow(&Queue::active); }

BOOL SetForegroundWindow(HWND hWnd) {
  const uint32_t before = qx::windowdir::Foreground();
  if (auto row = Foreign(hWnd)) {
    qx::windowdir::SetForeground(row->hwnd);
    TellLosingProcess(before, row->pid);
    if (uint32_t e = RemoteJob(*row, RemoteJobKind::kActivate, {}, 0, nullptr)) return Fail(e, FALSE);
    return TRUE;
  }
  auto w = Live(hWnd);
  if (!w || w->desktop) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  {
    std::lock_guard<std::mutex> lock(Lock());
    Restack(w, HWND_TOP);
  }
  qx::windowdir::Raise(Handle32(hWnd));
  qx::windowdir::SetForeground(Handle32(hWnd));
  TellLosingProcess(before, GetCurrentProcessId());
  Activate(hWnd);
  return TRUE;
}

HWND GetForegroundWindow() {
  const HWND machine = reinterpret_cast<HWND>(static_cast<uintptr_t>(qx::windowdir::Foreground()));
  if (machine && Foreign(machine)) return machine;
  std::lock_guard<std::mutex> lock(Lock());
  return Find(Foreground()) ? Foreground() : nullptr;
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (auto row = Foreign(hWnd)) {
    if (!lpRect) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    RemoteReply r;
    if (uint32_t e = RemoteRead(*row, &r)) return Fail(e, FALSE);
    *lpRect = r.rect;
    return TRUE;
  }
  auto w = Live(hWnd);
  if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (!lpRect) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (w->desktop) {
    *lpRect = VirtualScreen();
    return TRUE;
  }
  std::lock_guard<std::mutex> lock(Lock());
  *lpRect = w->rect;
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  RECT r;
  if (!GetWindowRect(hWnd, &r)) return FALSE;
  *lpRect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  RECT r;
  if (!GetWindowRect(hWnd, &r) || !lpPoint) return FALSE;
  lpPoint->x += r.left, lpPoint->y += r.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  RECT r;
  if (!GetWindowRect(hWnd, &r) || !lpPoint) return FALSE;
  lpPoint->x -= r.left, lpPoint->y -= r.top;
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  if (auto row = Foreign(hWnd)) {
    const WINDOWPOS pos{hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags & ~static_cast<UINT>(SWP_ASYNCWINDOWPOS)};
    LRESULT r = 0;
    if (uint32_t e = RemoteJob(*row, RemoteJobKind::kSetPos, pos, 0, &r)) return Fail(e, FALSE);
    return static_cast<BOOL>(r);
  }
  auto w = Live(hWnd);
  if (!w || w->desktop) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (!Mine(w)) {
    const UINT flags = uFlags & ~static_cast<UINT>(SWP_ASYNCWINDOWPOS);
    LRESULT r = 0;
    if (!RunOnWindowThread(
            w, [=] { return static_cast<LRESULT>(ApplyWindowPos(hWnd, hWndInsertAfter, X, Y, cx, cy, flags)); },
            (uFlags & SWP_ASYNCWINDOWPOS) != 0, &r))
      return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    return (uFlags & SWP_ASYNCWINDOWPOS) ? TRUE : static_cast<BOOL>(r);
  }
  return ApplyWindowPos(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags);
}
