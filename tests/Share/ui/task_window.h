// A window that does for the dispatcher what the dialog window base does: it hands message 31027
// to the dispatcher and flushes the dispatcher's queue on WM_INITDIALOG.
#pragma once
#include <windows.h>

#include "MainThreadTask.h"

inline LRESULT CALLBACK TaskWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_MAIN_THREAD_TASK) {
    CMainThreadDispatcher::Instance().OnWindowMessage(h, m, w, l);
    return 0;
  }
  if (m == WM_INITDIALOG) CMainThreadDispatcher::Instance().FlushPending();
  return DefWindowProcW(h, m, w, l);
}

inline HWND MakeTaskWindow() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = TaskWindowProc;
    wc.lpszClassName = L"QxTaskWindow";
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, L"QxTaskWindow", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}
