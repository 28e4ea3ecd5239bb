// Message-filter hooks: a chain per thread, newest first, run by the thread's own modal loops.
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qx/fixme.h"
#include "qx/handles.h"
#include "textout.h"

namespace {

using qx::text::Fail;

struct Hook : qx::handles::Object {
  bool ClosableByCloseHandle() const override { return false; }
  HOOKPROC proc = nullptr;
  DWORD thread = 0;
};

std::mutex& ChainLock() {
  static std::mutex m;
  return m;
}
// ChainLock() held.
std::map<DWORD, std::vector<HHOOK>>& Chains() {
  static std::map<DWORD, std::vector<HHOOK>> chains;
  return chains;
}

// The procedure of the hook after `after` in the thread's chain (null: the first one).
HOOKPROC NextProc(DWORD thread, HHOOK after, HHOOK* which) {
  std::lock_guard<std::mutex> lock(ChainLock());
  auto c = Chains().find(thread);
  if (c == Chains().end()) return nullptr;
  auto& v = c->second;
  auto it = after ? std::find(v.begin(), v.end(), after) : v.begin();
  if (after && it != v.end()) ++it;
  if (it == v.end()) return nullptr;
  *which = *it;
  auto h = qx::handles::Get<Hook>(*it);
  return h ? h->proc : nullptr;
}

}  // namespace

HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  if (idHook != WH_MSGFILTER) {
    qx::Fixme("SetWindowsHookExW", "hook type %d", idHook);
    return Fail(ERROR_INVALID_HOOK_FILTER, static_cast<HHOOK>(nullptr));
  }
  if (!lpfn) return Fail(ERROR_INVALID_FILTER_PROC, static_cast<HHOOK>(nullptr));
  auto hook = std::make_shared<Hook>();
  hook->proc = lpfn;
  hook->thread = dwThreadId ? dwThreadId : GetCurrentThreadId();
  auto handle = static_cast<HHOOK>(qx::handles::Insert(hook));
  std::lock_guard<std::mutex> lock(ChainLock());
  auto& v = Chains()[hook->thread];
  v.insert(v.begin(), handle);
  return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
  auto hook = qx::handles::Get<Hook>(hhk);
  if (!hook) return Fail(ERROR_INVALID_HOOK_HANDLE, FALSE);
  {
    std::lock_guard<std::mutex> lock(ChainLock());
    auto& v = Chains()[hook->thread];
    v.erase(std::remove(v.begin(), v.end(), hhk), v.end());
    if (v.empty()) Chains().erase(hook->thread);
  }
  qx::handles::Remove(hhk);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  auto hook = qx::handles::Get<Hook>(hhk);
  if (!hook) return 0;
  HHOOK next = nullptr;
  HOOKPROC proc = NextProc(hook->thread, hhk, &next);
  return proc ? proc(nCode, wParam, lParam) : 0;
}

BOOL CallMsgFilterW(LPMSG lpMsg, int nCode) {
  HHOOK first = nullptr;
  // Called without the lock: a procedure may hook, unhook or call the next one.
  HOOKPROC proc = NextProc(GetCurrentThreadId(), nullptr, &first);
  if (!proc) return FALSE;
  return proc(nCode, 0, reinterpret_cast<LPARAM>(lpMsg)) ? TRUE : FALSE;
}
