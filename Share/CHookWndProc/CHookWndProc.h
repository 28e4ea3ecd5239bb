// Following a window's messages: CHookWndBinder hands a before- and an after-handler every message
// of a window (subclassed through one process-wide registry); CqHookWndProc subclasses a window of
// its own thread through maps of its own, its handlers deciding what the message returns.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "HookPipe.h"
#include "MainThreadTask.h"

class CHookWndBinder;

// The binder's subclass registry, one per process. mutex_ guards the maps; it is never held while
// a handler or window procedure runs, nor together with the window manager's lock.
class HookWndRegistry {
 public:
  static HookWndRegistry& Instance();
  // The window procedure of every subclassed window.
  static LRESULT CALLBACK HookedWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  friend class CHookWndBinder;
  using Handlers = std::map<CHookWndBinder*, HookHandler>;
  struct Walk {
    std::vector<HookHandler> before;
    std::vector<HookHandler> after;
    WNDPROC saved = nullptr;
  };
  Walk Copy(HWND hwnd);
  void Forget(HWND hwnd);

  std::mutex mutex_;
  std::map<HWND, WNDPROC> saved_;    // mutex_
  std::map<HWND, Handlers> before_;  // mutex_
  std::map<HWND, Handlers> after_;   // mutex_
  // Held through a whole bind or unbind (reading, storing and installing the procedure), so two
  // threads binding one window subclass it once; taken before mutex_, never in a handler's path.
  std::mutex bindMutex_;
};

class CHookWndBinder {
 public:
  CHookWndBinder();
  ~CHookWndBinder();
  CHookWndBinder(const CHookWndBinder&) = delete;
  CHookWndBinder& operator=(const CHookWndBinder&) = delete;

  // Binds the handlers to the window: 0, or -1 (no window; another process's window whose owner
  // refuses or cannot be reached). Another process's window's messages reach the handlers on the
  // UI thread.
  int Hook(HWND window, HookHandler before, HookHandler after);
  // Releases the window bound last: 0, or -1 when no live window is bound.
  int Unhook();
  int HookLocal(HWND window, HookHandler before, HookHandler after);
  int UnhookLocal();
  // Releases this binder's handlers of one window (the hook server's windows).
  int UnhookWindow(HWND window);
  int HookRemote(HWND window, HookHandler before, HookHandler after);
  // 1 when the unhook request was written, else 0.
  int UnhookRemote();
  // Serves this process's hook pipe, binding its windows for other processes.
  bool StartServer();
  void StopServer();

 private:
  // The window's process (0 when it is gone).
  static DWORD ProcessOf(HWND window);
  // Hands a forwarded message to the handler on the UI thread (waiting, but for the closing ones).
  HookHandler OnUiThread(HookHandler handler);

  std::atomic<HWND> window_{nullptr};  // also set by the hook server's connection threads
  CMgrMainThreadTask task_;
  CHookActive active_;
  CHookPassive passive_;
};

class CqHookWndProc {
 public:
  CqHookWndProc();
  explicit CqHookWndProc(HWND window);
  virtual ~CqHookWndProc();  // virtual: a derived object may be deleted through this class
  CqHookWndProc(const CqHookWndProc&) = delete;
  CqHookWndProc& operator=(const CqHookWndProc&) = delete;

  virtual int64_t BeforeWndProc(HWND hwnd, uint32_t msg, uint64_t wParam, int64_t lParam);
  virtual int64_t AfterWndProc(HWND hwnd, uint32_t msg, uint64_t wParam, int64_t lParam);

  // Binds this object's own two handlers.
  int Hook(HWND window);
  // 0, or -1 (not a window, this object bound already, or the window cannot be subclassed).
  int Hook(HWND window, HookHandler before, HookHandler after);
  int Unhook();
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  HWND window_ = nullptr;
};
