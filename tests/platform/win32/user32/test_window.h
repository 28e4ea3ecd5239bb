// Windows whose procedure is a lambda, for the window manager's tests.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "qx/clock.h"

namespace qx::test {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

inline LRESULT CALLBACK LambdaProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* h = reinterpret_cast<Handler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  LRESULT r = h && *h ? (*h)(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) delete h;
  return r;
}

// A top-level window (or a child with WS_CHILD) whose messages go to the handler; what it does
// not answer (it returns through DefWindowProcW itself when it wants the default).
inline HWND MakeWindow(Handler handler = nullptr, const wchar_t* title = L"", DWORD style = 0, HWND parent = nullptr,
                       DWORD exStyle = 0) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = LambdaProc;
    wc.lpszClassName = L"QxTestWindow";
    wc.cbWndExtra = 16;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  if (!handler) handler = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); };
  return CreateWindowExW(exStyle, L"QxTestWindow", title, style, 0, 0, 100, 100, parent, nullptr, nullptr,
                         new Handler(std::move(handler)));
}

// Pumps until the predicate holds (each round waits for a message).
inline void PumpUntil(const std::function<bool()>& done) {
  MSG m;
  while (!done() && GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Waits until the clock has this many timed waiters, then moves it on.
inline void AdvanceWhenWaiting(size_t waiters, uint64_t ms) {
  while (qx::clock::Waiters() < waiters) std::this_thread::yield();
  qx::clock::Advance(ms);
}

}  // namespace qx::test
