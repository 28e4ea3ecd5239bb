#include "CHookWndProc.h"

#include <utility>

// --- HookWndRegistry ----------------------------------------------------------------------

HookWndRegistry& HookWndRegistry::Instance() {
  static auto* registry = new HookWndRegistry;  // window procedures may run during exit
  return *registry;
}

HookWndRegistry::Walk HookWndRegistry::Copy(HWND hwnd) {
  Walk walk;
  std::lock_guard<std::mutex> lock(mutex_);
  auto saved = saved_.find(hwnd);
  if (saved != saved_.end()) walk.saved = saved->second;
  for (auto& [binder, handler] : before_[hwnd]) walk.before.push_back(handler);
  for (auto& [binder, handler] : after_[hwnd]) walk.after.push_back(handler);
  return walk;
}

void HookWndRegistry::Forget(HWND hwnd) {
  std::lock_guard<std::mutex> lock(mutex_);
  saved_.erase(hwnd);
  before_.erase(hwnd);
  after_.erase(hwnd);
}

// Calls the handlers in order until one answers 0.
static void RunUntilZero(const std::vector<HookHandler>& handlers, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  for (const HookHandler& h : handlers)
    if (h && h(hwnd, msg, wParam, lParam) == 0) return;
}

LRESULT CALLBACK HookWndRegistry::HookedWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  HookWndRegistry& r = Instance();
  const Walk walk = r.Copy(hwnd);  // handlers may bind and unbind while they run
  RunUntilZero(walk.before, hwnd, msg, wParam, lParam);
  const LRESULT result =
      walk.saved ? CallWindowProcW(walk.saved, hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
  RunUntilZero(walk.after, hwnd, msg, wParam, lParam);
  // The handle dies with this message: its entries go, so no later window inherits them.
  if (msg == WM_NCDESTROY) r.Forget(hwnd);
  return result;
}

// --- CHookWndBinder -----------------------------------------------------------------------

CHookWndBinder::CHookWndBinder() = default;

CHookWndBinder::~CHookWndBinder() {
  if (const DWORD pid = ProcessOf(window_)) pid == GetCurrentProcessId() ? UnhookLocal() : UnhookRemote();
  passive_.Stop();
  active_.Close();
}

DWORD CHookWndBinder::ProcessOf(HWND window) {
  DWORD pid = 0;
  return window && GetWindowThreadProcessId(window, &pid) ? pid : 0;
}

int CHookWndBinder::Hook(HWND window, HookHandler before, HookHandler after) {
  const DWORD pid = ProcessOf(window);
  if (!pid) return -1;
  if (pid == GetCurrentProcessId()) return HookLocal(window, std::move(before), std::move(after));
  passive_.SetOwner(this);
  return HookRemote(window, std::move(before), std::move(after));
}

int CHookWndBinder::Unhook() {
  const DWORD pid = ProcessOf(window_);
  if (!pid) return -1;
  return pid == GetCurrentProcessId() ? UnhookLocal() : UnhookRemote();
}

HookHandler CHookWndBinder::OnUiThread(HookHandler handler) {
  if (!handler) return {};
  return [this, handler](HWND hwnd, uint32_t msg, uint64_t wParam, int64_t lParam) -> int64_t {
    // The closing messages do not wait: the UI thread may be the one that is closing the reader.
    const bool wait = msg != WM_DESTROY && msg != WM_CLOSE && msg != WM_QUIT;
    task_.RunFunction(
        [handler, hwnd](UINT m, WPARAM w, LPARAM l) {
          handler(hwnd, m, w, l);
          return 0;
        },
        msg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam), wait);
    return 0;
  };
}

int CHookWndBinder::HookRemote(HWND window, HookHandler before, HookHandler after) {
  if (!active_.IsConnected()) {
    const DWORD pid = ProcessOf(window);
    if (!pid || !active_.Connect(window, HookPipeName(pid))) return -1;
  }
  HookMessage request;
  request.window = reinterpret_cast<uintptr_t>(window);
  if (!active_.Send(request, OnUiThread(std::move(before)), OnUiThread(std::move(after)))) return -1;
  window_ = window;
  return 0;
}

int CHookWndBinder::UnhookRemote() {
  HookMessage request;
  request.type = 2;
  request.window = reinterpret_cast<uintptr_t>(window_.load());
  return active_.Send(request, {}, {}) ? 1 : 0;
}

bool CHookWndBinder::StartServer() {
  passive_.SetOwner(this);
  return passive_.Start(HookPipeName(GetCurrentProcessId()).c_str());
}

void CHookWndBinder::StopServer() { passive_.Stop(); }

int CHookWndBinder::HookLocal(HWND window, HookHandler before, HookHandler after) {
  if (!IsWindow(window)) return -1;
  HookWndRegistry& r = HookWndRegistry::Instance();
  std::lock_guard<std::mutex> bind(r.bindMutex_);
  bool install = false;
  {
    std::lock_guard<std::mutex> lock(r.mutex_);
    install = r.saved_.count(window) == 0;
  }
  WNDPROC saved = nullptr;
  if (install) {
    saved = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    SetLastError(ERROR_SUCCESS);
    if (!SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookWndRegistry::HookedWndProc)) &&
        GetLastError() != ERROR_SUCCESS)
      return -1;
  }
  {
    std::lock_guard<std::mutex> lock(r.mutex_);
    if (install) r.saved_[window] = saved;
    r.before_[window][this] = std::move(before);
    r.after_[window][this] = std::move(after);
  }
  window_ = window;
  return 0;
}

int CHookWndBinder::UnhookLocal() { return UnhookWindow(window_); }

int CHookWndBinder::UnhookWindow(HWND window) {
  HookWndRegistry& r = HookWndRegistry::Instance();
  std::lock_guard<std::mutex> bind(r.bindMutex_);
  WNDPROC saved = nullptr;
  {
    std::lock_guard<std::mutex> lock(r.mutex_);
    auto before = r.before_.find(window);
    if (before == r.before_.end()) return 0;
    before->second.erase(this);
    r.after_[window].erase(this);
    if (!before->second.empty()) return 0;
    saved = r.saved_[window];
    r.saved_.erase(window);
    r.before_.erase(window);
    r.after_.erase(window);
  }
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(saved));
  if (window == window_) window_ = nullptr;
  return 0;
}

// --- CqHookWndProc ------------------------------------------------------------------------

namespace {

// The class's maps, the bound windows' thread's alone (no lock, as the class is used on one thread).
using Objects = std::map<CqHookWndProc*, HookHandler>;
std::map<HWND, LONG_PTR> g_saved;
std::map<HWND, Objects> g_before;
std::map<HWND, Objects> g_after;

// A copy of a window's handlers, walked while the live maps may change under it.
std::vector<std::pair<CqHookWndProc*, HookHandler>> Snapshot(const std::map<HWND, Objects>& map, HWND hwnd) {
  auto it = map.find(hwnd);
  if (it == map.end()) return {};
  return {it->second.begin(), it->second.end()};
}

bool StillBound(const std::map<HWND, Objects>& map, HWND hwnd, CqHookWndProc* object) {
  auto it = map.find(hwnd);
  return it != map.end() && it->second.count(object) != 0;
}

}  // namespace

CqHookWndProc::CqHookWndProc() = default;

CqHookWndProc::CqHookWndProc(HWND window) { Hook(window); }

CqHookWndProc::~CqHookWndProc() { Unhook(); }

int64_t CqHookWndProc::BeforeWndProc(HWND, uint32_t, uint64_t, int64_t) { return 1; }

int64_t CqHookWndProc::AfterWndProc(HWND, uint32_t, uint64_t, int64_t) { return 1; }

int CqHookWndProc::Hook(HWND window) {
  return Hook(
      window, [this](HWND h, uint32_t m, uint64_t w, int64_t l) { return BeforeWndProc(h, m, w, l); },
      [this](HWND h, uint32_t m, uint64_t w, int64_t l) { return AfterWndProc(h, m, w, l); });
}

int CqHookWndProc::Hook(HWND window, HookHandler before, HookHandler after) {
  if (!IsWindow(window) || window_) return -1;
  if (!g_saved.count(window)) {
    const LONG_PTR saved = GetWindowLongPtrW(window, GWLP_WNDPROC);
    SetLastError(ERROR_SUCCESS);
    if (!SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)) &&
        GetLastError() != ERROR_SUCCESS)
      return -1;  // another process's window, say: nothing is kept
    g_saved[window] = saved;
  }
  g_before[window][this] = std::move(before);
  g_after[window][this] = std::move(after);
  window_ = window;
  return 0;
}

int CqHookWndProc::Unhook() {
  auto before = g_before.find(window_);
  if (before == g_before.end()) return 0;
  before->second.erase(this);
  g_after[window_].erase(this);
  if (before->second.empty()) {
    SetWindowLongPtrW(window_, GWLP_WNDPROC, g_saved[window_]);
    g_before.erase(window_);
    g_after.erase(window_);
    g_saved.erase(window_);
  }
  window_ = nullptr;
  return 0;
}

LRESULT CALLBACK CqHookWndProc::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!g_before.count(hwnd)) return 0;
  const LONG_PTR saved = g_saved[hwnd];
  LRESULT result = 1;
  for (auto& [object, handler] : Snapshot(g_before, hwnd)) {
    if (!handler || !StillBound(g_before, hwnd, object)) continue;  // unbound by an earlier handler
    result = static_cast<LRESULT>(handler(hwnd, msg, wParam, lParam));
    if (result == 0) break;
  }
  if (result == 1) result = CallWindowProcW(reinterpret_cast<WNDPROC>(saved), hwnd, msg, wParam, lParam);
  for (auto& [object, handler] : Snapshot(g_after, hwnd))
    if (handler && StillBound(g_after, hwnd, object)) handler(hwnd, msg, wParam, lParam);
  return result;
}
