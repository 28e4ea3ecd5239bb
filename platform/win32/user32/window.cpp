// Window classes and window records: creation, destruction, fields, texts and lookup.
#include <windows.h>
#include <imm.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>

#include "devicewatch.h"
#include "qx/display.h"
#include "qx/imm.h"
#include "textout.h"
#include "wincore.h"

using qx::sync::Lock;
using qx::text::Fail;
namespace windowdir = qx::windowdir;
namespace display = qx::display;

namespace qx::win {

namespace {

struct Class {
  std::wstring name;
  WNDPROC proc;
  int wndExtra;
  HINSTANCE instance;
};

std::wstring Lower(const wchar_t* s) {
  std::wstring out = s ? s : L"";
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

// Copies the text into the buffer of `size` characters, cut to fit; answers the characters copied.
int CopyTruncated(const std::wstring& s, LPWSTR buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  size_t n = std::min(s.size(), size - 1);
  std::wmemcpy(buffer, s.data(), n);
  buffer[n] = L'\0';
  return static_cast<int>(n);
}

// Lock() held.
std::map<std::wstring, Class>& Classes() {
  static auto* classes = new std::map<std::wstring, Class>;
  return *classes;
}

// Lock() held: takes the window out of every list and kills what was queued for it.
void Forget(const std::shared_ptr<Window>& w) {
  auto drop = [&](std::vector<HWND>& v) { v.erase(std::remove(v.begin(), v.end(), w->hwnd), v.end()); };
  drop(ZOrder());
  drop(AllWindows());
  if (auto q = w->queue.lock()) {
    q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(), [&](const MSG& m) { return m.hwnd == w->hwnd; }),
                    q->posted.end());
    q->timers.erase(
        std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == w->hwnd; }),
        q->timers.end());
    drop(q->paint);
    for (auto& m : q->sent)
      if (m->hwnd == w->hwnd) m->Abort();
    for (auto& m : q->serving)
      if (m->hwnd == w->hwnd) m->Abort();
    if (q->focus == w->hwnd) q->focus = nullptr;
    if (q->active == w->hwnd) q->active = nullptr;
  }
  if (Foreground() == w->hwnd) Foreground() = nullptr;
  handles::Remove(w->hwnd);
}

// Lock() not held: the window's row in the machine's directory; its handle, or 0 with the error set.
uint32_t AddToDirectory(DWORD tid, LPCWSTR className, LPCWSTR title, HWND parent, DWORD style) {
  windowdir::Row row;
  row.tid = tid;
  row.className = className ? className : L"";
  row.title = title ? title : L"";
  const uint32_t above = parent && parent != GetDesktopWindow() ? Handle32(parent) : 0;
  (style & WS_CHILD ? row.parent : row.owner) = above;
  for (;;) {
    const uint32_t id = windowdir::Add(row);
    if (!id) return Fail(ERROR_NOT_ENOUGH_MEMORY, 0u);
    // A window made on a machine this process used before may still hold the value here.
    if (!qx::handles::Lookup(reinterpret_cast<void*>(static_cast<uintptr_t>(id)))) return id;
    windowdir::Remove(id);
  }
}

// The virtual screen's desktop window record.
std::shared_ptr<Window> Desktop() {
  static std::shared_ptr<Window> desktop = [] {
    auto w = std::make_shared<Window>();
    w->desktop = true;
    w->className = L"#32769";
    w->style = WS_VISIBLE;
    w->hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(windowdir::kDesktop));
    handles::InsertAt(w->hwnd, w);
    return w;
  }();
  return desktop;
}

// One window of a level (top-level windows, or a parent's children) of any process.
struct Listed {
  HWND hwnd;
  std::wstring className;
  std::wstring title;
  bool Matches(LPCWSTR cls, LPCWSTR text) const {
    return (!cls || Lower(className.c_str()) == Lower(cls)) && (!text || Lower(title.c_str()) == Lower(text));
  }
};

HWND FromRow(uint32_t value) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(value)); }

// Lock() not held. Top-level windows (parent null): this process's in its z-order, then other
// processes', last raised first. Children: in creation order, from their owner or the directory.
std::vector<Listed> Level(HWND parent) {
  std::vector<Listed> out;
  bool local = !parent;
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (parent) local = Find(parent) != nullptr;
    for (HWND h : parent ? AllWindows() : ZOrder()) {
      auto w = Find(h);
      if (w && !w->destroying && w->parent == parent) out.push_back(Listed{h, w->className, w->text});
    }
  }
  if (parent && local) return out;
  const auto rows = parent ? windowdir::Children(Handle32(parent)) : windowdir::TopLevel(GetCurrentProcessId());
  for (const auto& row : rows) out.push_back(Listed{FromRow(row.hwnd), row.className, row.title});
  return out;
}

// Depth first, each level in Level's order; false once the callback said stop.
bool EnumDescendants(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  for (const Listed& l : Level(parent)) {
    if (!proc(l.hwnd, lParam)) return false;
    if (!EnumDescendants(l.hwnd, proc, lParam)) return false;
  }
  return true;
}

// The fields another process's window shows: its styles and parent (never its procedure).
LONG_PTR ForeignLong(const windowdir::Row& row, int index) {
  if (index == GWLP_WNDPROC) return 0;
  RemoteReply r;
  if (uint32_t e = RemoteRead(row, &r)) return Fail(e, LONG_PTR{0});
  switch (index) {
    case GWL_STYLE:
      return static_cast<LONG_PTR>(r.style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(r.exStyle);
    case GWLP_HWNDPARENT:
      return static_cast<LONG_PTR>(r.parent);
  }
  return Fail(ERROR_ACCESS_DENIED, LONG_PTR{0});
}

HWND SetParentLocked(HWND hWndChild, HWND hWndNewParent) {
  std::lock_guard<std::mutex> lock(Lock());
  auto w = Find(hWndChild);
  if (!w || w->desktop) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{});
  if (hWndNewParent == Desktop()->hwnd) hWndNewParent = nullptr;
  if (hWndNewParent && !Find(hWndNewParent)) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{});
  HWND old = w->parent ? w->parent : Desktop()->hwnd;
  auto& z = ZOrder();
  if (!hWndNewParent && w->parent) {
    z.insert(z.begin(), hWndChild);
    NormalizeZOrder();
  } else if (hWndNewParent && !w->parent) {
    z.erase(std::remove(z.begin(), z.end(), hWndChild), z.end());
    w->owner = nullptr;
  }
  w->parent = hWndNewParent;
  return old;
}

}  // namespace

std::shared_ptr<Window> Find(HWND hwnd) { return hwnd ? handles::Get<Window>(hwnd) : nullptr; }

bool IsChildOf(HWND child, HWND parent) {
  for (auto w = Find(child); w && w->parent; w = Find(w->parent))
    if (w->parent == parent) return true;
  return false;
}

std::vector<HWND>& ZOrder() {
  static auto* z = new std::vector<HWND>;
  return *z;
}

std::vector<HWND>& AllWindows() {
  static auto* all = new std::vector<HWND>;
  return *all;
}

HWND& Foreground() {
  static HWND foreground = nullptr;
  return foreground;
}

void NormalizeZOrder() {
  auto& z = ZOrder();
  std::stable_partition(z.begin(), z.end(), [](HWND h) {
    auto w = Find(h);
    return w && (w->exStyle & WS_EX_TOPMOST);
  });
  // Owned windows above their owners; a chain of owners settles within its length.
  for (size_t pass = 0; pass < z.size(); ++pass) {
    bool moved = false;
    for (size_t i = 0; i < z.size(); ++i) {
      auto w = Find(z[i]);
      if (!w || !w->owner) continue;
      auto owner = std::find(z.begin(), z.end(), w->owner);
      if (owner == z.end() || owner - z.begin() > static_cast<ptrdiff_t>(i)) continue;
      HWND h = z[i];
      z.erase(z.begin() + static_cast<ptrdiff_t>(i));
      z.insert(std::find(z.begin(), z.end(), w->owner), h);
      moved = true;
    }
    if (!moved) break;
  }
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(sync::Lock());
    auto w = Find(hwnd);
    if (!w || w->desktop) return 0;
    proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace qx::win

using namespace qx::win;

ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx) {
  if (!lpwcx || !lpwcx->lpszClassName || !*lpwcx->lpszClassName) return Fail(ERROR_INVALID_PARAMETER, ATOM{0});
  std::lock_guard<std::mutex> lock(Lock());
  std::wstring key = Lower(lpwcx->lpszClassName);
  if (Classes().count(key)) return Fail(ERROR_CLASS_ALREADY_EXISTS, ATOM{0});
  Classes()[key] = Class{lpwcx->lpszClassName, lpwcx->lpfnWndProc, std::max(0, lpwcx->cbWndExtra), lpwcx->hInstance};
  static ATOM next = 0xC000;
  return next++;
}

ATOM RegisterClassW(const WNDCLASSW* lpWndClass) {
  if (!lpWndClass) return Fail(ERROR_INVALID_PARAMETER, ATOM{0});
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW),       lpWndClass->style,        lpWndClass->lpfnWndProc,   lpWndClass->cbClsExtra,
                 lpWndClass->cbWndExtra,    lpWndClass->hInstance,    lpWndClass->hIcon,         lpWndClass->hCursor,
                 lpWndClass->hbrBackground, lpWndClass->lpszMenuName, lpWndClass->lpszClassName, nullptr};
  return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
  std::lock_guard<std::mutex> lock(Lock());
  return Classes().erase(Lower(lpClassName)) ? TRUE : Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  auto queue = MyQueue();
  auto w = std::make_shared<Window>();
  const uint32_t id = AddToDirectory(queue->tid, lpClassName, lpWindowName, hWndParent, dwStyle);
  if (!id) return Fail(GetLastError(), HWND{});
  // Until the window is in the handle table, a failure takes its row back (after the lock).
  struct Unlisted {
    uint32_t id;
    bool made = false;
    ~Unlisted() {
      if (!made) windowdir::Remove(id);
    }
  } unlisted{id};
  {
    std::lock_guard<std::mutex> lock(Lock());
    auto cls = Classes().find(Lower(lpClassName));
    if (cls == Classes().end()) return Fail(ERROR_CANNOT_FIND_WND_CLASS, HWND{});
    if (hWndParent == Desktop()->hwnd) hWndParent = nullptr;
    auto parent = Find(hWndParent);
    if (hWndParent && !parent) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{});
    if ((dwStyle & WS_CHILD) && !parent) return Fail(ERROR_INVALID_PARAMETER, HWND{});
    w->className = cls->second.name;
    w->proc = cls->second.proc;
    w->extra.assign(static_cast<size_t>(cls->second.wndExtra), 0);
    w->instance = hInstance;
    w->queue = queue;
    w->tid = queue->tid;
    w->style = dwStyle & ~static_cast<DWORD>(WS_VISIBLE);
    w->exStyle = dwExStyle;
    w->text = lpWindowName ? lpWindowName : L"";
    if (dwStyle & WS_CHILD) {
      w->parent = hWndParent;
      w->id = reinterpret_cast<LONG_PTR>(hMenu);
    } else if (parent) {
      // The owner of a top-level window is the top-level window above the given one.
      while (parent->parent) parent = Find(parent->parent);
      w->owner = parent->hwnd;
    }
    const int x = X == CW_USEDEFAULT ? 0 : X, y = Y == CW_USEDEFAULT ? 0 : Y;
    const int cx = nWidth == CW_USEDEFAULT ? 0 : nWidth, cy = nHeight == CW_USEDEFAULT ? 0 : nHeight;
    RECT origin{};
    if (w->parent) origin = parent->rect;
    w->rect = RECT{origin.left + x, origin.top + y, origin.left + x + cx, origin.top + y + cy};
    w->restoreRect = w->rect;
    w->hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
    if (!qx::handles::InsertAt(w->hwnd, w)) return Fail(ERROR_NOT_ENOUGH_MEMORY, HWND{});
    unlisted.made = true;
    AllWindows().push_back(w->hwnd);
    if (!w->parent) {
      ZOrder().insert(ZOrder().begin(), w->hwnd);
      NormalizeZOrder();
    }
  }
  const HWND hwnd = w->hwnd;
  ServePort();
  if (!w->parent) WatchDevices();
  CREATESTRUCTW cs{lpParam,      hInstance,   hMenu,    hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
                   lpWindowName, lpClassName, dwExStyle};
  if (!CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    CallProc(hwnd, WM_NCDESTROY, 0, 0);
    {
      std::lock_guard<std::mutex> lock(Lock());
      Forget(w);
    }
    windowdir::Remove(id);
    return Fail(ERROR_SUCCESS, HWND{});
  }
  if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return Fail(ERROR_SUCCESS, HWND{});
  }
  if (!IsWindow(hwnd)) return nullptr;
  if (dwStyle & WS_DISABLED) {
    std::lock_guard<std::mutex> lock(Lock());
    w->style |= WS_DISABLED;
  }
  if (dwStyle & WS_VISIBLE) ShowWindow(hwnd, (dwStyle & WS_CHILD) ? SW_SHOWNOACTIVATE : SW_SHOW);
  return hwnd;
}

BOOL DestroyWindow(HWND hWnd) {
  std::shared_ptr<Window> w;
  std::vector<HWND> first;
  {
    std::lock_guard<std::mutex> lock(Lock());
    w = Find(hWnd);
  }
  if (!w) return Fail(Foreign(hWnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE, FALSE);
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (w->desktop || w->tid != GetCurrentThreadId()) return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (w->destroying) return TRUE;
    w->destroying = true;
    for (HWND h : AllWindows()) {
      auto o = Find(h);
      if (o && o->owner == hWnd && !o->destroying) first.push_back(h);
    }
    for (HWND h : AllWindows()) {
      auto c = Find(h);
      if (c && c->parent == hWnd && !c->destroying) first.push_back(h);
    }
  }
  for (HWND h : first) {
    if (!DestroyWindow(h)) {  // an owned window of another thread loses its owner
      std::lock_guard<std::mutex> lock(Lock());
      if (auto o = Find(h)) o->owner = nullptr;
    }
  }
  CallProc(hWnd, WM_DESTROY, 0, 0);
  CallProc(hWnd, WM_NCDESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> lock(Lock());
    Forget(w);
  }
  windowdir::Remove(Handle32(hWnd));
  display::NotifyDestroyed(hWnd);
  return TRUE;
}

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_PAINT:
      ValidateRect(hWnd, nullptr);
      return 0;
    // A result nobody took arrives as characters.
    case WM_IME_COMPOSITION:
      if (lParam & GCS_RESULTSTR)
        for (wchar_t c : qx::imm::Result(hWnd)) PostMessageW(hWnd, WM_IME_CHAR, c, 1);
      return 0;
    case WM_IME_CHAR:
      PostMessageW(hWnd, WM_CHAR, wParam, lParam);
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_RESTORE:
          ShowWindow(hWnd, SW_RESTORE);
          break;
        case SC_MINIMIZE:
          ShowWindow(hWnd, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(hWnd, SW_MAXIMIZE);
          break;
        case SC_CLOSE:
          SendMessageW(hWnd, WM_CLOSE, 0, 0);
          break;
        case SC_MOVE:
        case SC_SIZE:
          BeginMoveSize(hWnd, wParam);
          break;
      }
      return 0;
    case WM_GETTEXT: {
      std::lock_guard<std::mutex> lock(Lock());
      auto w = Find(hWnd);
      return w ? CopyTruncated(w->text, reinterpret_cast<wchar_t*>(lParam), wParam) : 0;
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> lock(Lock());
      auto w = Find(hWnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETTEXT: {
      std::wstring text = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
      {
        std::lock_guard<std::mutex> lock(Lock());
        auto w = Find(hWnd);
        if (!w) return FALSE;
        w->text = text;
      }
      windowdir::SetTitle(Handle32(hWnd), text);
      display::NotifyChanged(hWnd);
      return TRUE;
    }
    case WM_SETICON:
    case WM_GETICON: {
      HICON old;
      {
        std::lock_guard<std::mutex> lock(Lock());
        auto w = Find(hWnd);
        if (!w) return 0;
        HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
        old = slot;
        if (Msg == WM_GETICON) return reinterpret_cast<LRESULT>(old);
        slot = reinterpret_cast<HICON>(lParam);
      }
      display::NotifyChanged(hWnd);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!pos) return 0;
      RECT client{};
      GetClientRect(hWnd, &client);
      POINT origin{0, 0};
      ClientToScreen(hWnd, &origin);
      HWND parent = nullptr;
      {
        std::lock_guard<std::mutex> lock(Lock());
        if (auto w = Find(hWnd)) parent = w->parent;
      }
      if (parent) ScreenToClient(parent, &origin);
      if (!(pos->flags & SWP_NOMOVE)) SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
      if (!(pos->flags & SWP_NOSIZE))
        SendMessageW(hWnd, WM_SIZE, IsZoomed(hWnd) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                     MAKELPARAM(client.right, client.bottom));
      return 0;
    }
  }
  return DefMouseProc(hWnd, Msg, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  if (auto row = Foreign(hWnd)) return ForeignLong(*row, nIndex);
  std::lock_guard<std::mutex> lock(Lock());
  auto w = Find(hWnd);
  if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR{0});
  switch (nIndex) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA:
      return w->userData;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_ID:
      return w->id;
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
  }
  if (nIndex < 0 || static_cast<size_t>(nIndex) + sizeof(LONG_PTR) > w->extra.size())
    return Fail(ERROR_INVALID_INDEX, LONG_PTR{0});
  LONG_PTR v;
  std::memcpy(&v, w->extra.data() + nIndex, sizeof v);
  return v;
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  if (Foreign(hWnd)) return Fail(ERROR_ACCESS_DENIED, LONG_PTR{0});
  std::lock_guard<std::mutex> lock(Lock());
  auto w = Find(hWnd);
  if (!w || w->desktop) return Fail(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR{0});
  SetLastError(ERROR_SUCCESS);
  LONG_PTR old = 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(dwNewLong);
      return old;
    case GWLP_USERDATA:
      old = w->userData, w->userData = dwNewLong;
      return old;
    case GWL_STYLE:
      old = w->style, w->style = static_cast<DWORD>(dwNewLong);
      return old;
    case GWL_EXSTYLE:
      old = w->exStyle, w->exStyle = static_cast<DWORD>(dwNewLong);
      NormalizeZOrder();
      return old;
    case GWLP_ID:
      old = w->id, w->id = dwNewLong;
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
      return old;
    case GWLP_HWNDPARENT: {
      old = reinterpret_cast<LONG_PTR>(w->owner);
      HWND owner = reinterpret_cast<HWND>(dwNewLong);
      if (owner && !Find(owner)) return Fail(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR{0});
      if (!w->parent) w->owner = owner, NormalizeZOrder();
      return old;
    }
  }
  if (nIndex < 0 || static_cast<size_t>(nIndex) + sizeof(LONG_PTR) > w->extra.size())
    return Fail(ERROR_INVALID_INDEX, LONG_PTR{0});
  std::memcpy(&old, w->extra.data() + nIndex, sizeof old);
  std::memcpy(w->extra.data() + nIndex, &dwNewLong, sizeof dwNewLong);
  return old;
}

LONG GetWindowLongW(HWND hWnd, int nIndex) { return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex)); }

LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

BOOL IsWindow(HWND hWnd) {
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (Find(hWnd)) return TRUE;
  }
  return Foreign(hWnd) ? TRUE : FALSE;
}

int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  std::wstring name;
  {
    std::lock_guard<std::mutex> lock(Lock());
    auto w = Find(hWnd);
    if (w) name = w->className;
  }
  if (name.empty()) {
    auto row = Foreign(hWnd);
    if (!row) return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    name = row->className;
  }
  return CopyTruncated(name, lpClassName, static_cast<size_t>(std::max(0, nMaxCount)));
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  std::wstring text;
  bool found;
  {
    std::lock_guard<std::mutex> lock(Lock());
    auto w = Find(hWnd);
    if (w) text = w->text;
    found = w != nullptr;
  }
  if (!found) {
    auto row = Foreign(hWnd);
    if (!row) {
      if (lpString && nMaxCount > 0) *lpString = L'\0';
      return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    }
    text = row->title;
  }
  return CopyTruncated(text, lpString, static_cast<size_t>(std::max(0, nMaxCount)));
}

int GetWindowTextLengthW(HWND hWnd) {
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (auto w = Find(hWnd)) return static_cast<int>(w->text.size());
  }
  auto row = Foreign(hWnd);
  return row ? static_cast<int>(row->title.size()) : Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (!IsWindow(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  for (const Listed& l : Level(nullptr))
    if (l.Matches(lpClassName, lpWindowName)) return l.hwnd;
  return nullptr;
}

HWND FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow) {
  if (hWndParent == GetDesktopWindow()) hWndParent = nullptr;
  if (hWndParent && !IsWindow(hWndParent)) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{});
  const auto level = Level(hWndParent);
  auto it = level.begin();
  if (hWndChildAfter) {
    it = std::find_if(level.begin(), level.end(), [&](const Listed& l) { return l.hwnd == hWndChildAfter; });
    if (it == level.end()) return nullptr;
    ++it;
  }
  for (; it != level.end(); ++it)
    if (it->Matches(lpszClass, lpszWindow)) return it->hwnd;
  return nullptr;
}

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  for (const Listed& l : Level(nullptr))
    if (!lpEnumFunc(l.hwnd, lParam)) return FALSE;
  return TRUE;
}

BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  return EnumDescendants(hWndParent, lpEnumFunc, lParam) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (auto w = Find(hWnd)) {
      if (lpdwProcessId) *lpdwProcessId = GetCurrentProcessId();
      return w->tid;
    }
  }
  auto row = Foreign(hWnd);
  if (!row) return Fail(ERROR_INVALID_WINDOW_HANDLE, DWORD{0});
  if (lpdwProcessId) *lpdwProcessId = row->pid;
  return row->tid;
}

HWND GetDesktopWindow() { return Desktop()->hwnd; }

HWND GetParent(HWND hWnd) {
  if (auto row = Foreign(hWnd)) {
    RemoteReply r;
    if (uint32_t e = RemoteRead(*row, &r)) return Fail(e, HWND{});
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(r.parent));
  }
  std::lock_guard<std::mutex> lock(Lock());
  auto w = Find(hWnd);
  if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{});
  if (w->parent) return w->parent;
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND SetParent(HWND hWndChild, HWND hWndNewParent) {
  if (Foreign(hWndChild)) return Fail(ERROR_ACCESS_DENIED, HWND{});
  HWND old = SetParentLocked(hWndChild, hWndNewParent);
  if (old) windowdir::SetParent(Handle32(hWndChild), hWndNewParent == GetDesktopWindow() ? 0 : Handle32(hWndNewParent));
  return old;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  std::lock_guard<std::mutex> lock(Lock());
  auto w = Find(hWnd);
  if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{});
  const auto& z = ZOrder();
  auto at = std::find(z.begin(), z.end(), hWnd);
  switch (uCmd) {
    case GW_OWNER:
      return w->owner;
    case GW_CHILD:
      for (HWND h : AllWindows()) {
        auto c = Find(h);
        if (c && c->parent == hWnd) return h;
      }
      return nullptr;
    case GW_HWNDFIRST:
      return w->parent || z.empty() ? nullptr : z.front();
    case GW_HWNDLAST:
      return w->parent || z.empty() ? nullptr : z.back();
    case GW_HWNDNEXT:
      return at == z.end() || at + 1 == z.end() ? nullptr : *(at + 1);
    case GW_HWNDPREV:
      return at == z.end() || at == z.begin() ? nullptr : *(at - 1);
  }
  return Fail(ERROR_INVALID_PARAMETER, HWND{});
}
