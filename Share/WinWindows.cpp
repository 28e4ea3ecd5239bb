// The window functions of WinHelper.h.
#include <string>

#include "StringConvert.h"
#include "WinHelper.h"

void ForceForegroundWindow(HWND window) {
  ShowWindow(window, SW_SHOW);
  if (IsIconic(window) == 1) {
    SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    ShowWindow(window, SW_SHOW);
  }
  const DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  const DWORD self = GetCurrentThreadId();
  if (foreground == self) {
    SetForegroundWindow(window);
    return;
  }
  const BOOL attached = AttachThreadInput(self, foreground, TRUE);
  SetForegroundWindow(window);
  if (attached == 1) AttachThreadInput(self, foreground, FALSE);
}

BOOL ActivateWindowZOrder(HWND window, HWND insertAfter) {
  ForceForegroundWindow(window);
  return SetWindowPos(window, insertAfter, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND FindWindowByName(const std::wstring& className, const std::wstring& title) {
  return FindWindowW(className.empty() ? nullptr : className.c_str(), title.empty() ? nullptr : title.c_str());
}

HWND WaitForWindow(const std::wstring& className, const std::wstring& title, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  HWND found = FindWindowByName(className, title);
  while (!found && GetTickCount() - start < timeoutMs) {
    Sleep(100);
    found = FindWindowByName(className, title);
  }
  return found;
}

bool FindAndActivateWindow(const std::wstring& className, const std::wstring& title, DWORD timeoutMs) {
  HWND window = WaitForWindow(className, title, timeoutMs);
  if (!window) return false;
  ForceForegroundWindow(window);
  return true;
}

bool ShowAndActivateWindow(HWND window, HWND insertAfter, DWORD timeoutMs, const BYTE* stop) {
  ShowWindow(window, SW_RESTORE);
  ShowWindow(window, SW_SHOW);
  ForceForegroundWindow(window);
  SetWindowPos(window, insertAfter, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  if (timeoutMs == 0) return GetForegroundWindow() == window;
  const DWORD start = GetTickCount();
  for (;;) {
    if (GetForegroundWindow() == window) return true;
    if (GetTickCount() - start >= timeoutMs || (stop && *stop == 1)) return false;
  }
}

bool CenterWindowInRect(HWND window, const RECT& target, bool async, bool force) {
  RECT r{};
  if (!GetWindowRect(window, &r)) r = RECT{};
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int x = target.left - w / 2 + (target.right - target.left) / 2;
  const int y = target.top - h / 2 + (target.bottom - target.top) / 2;
  if (!force && r.left == x && r.top == y) return false;
  if (async)
    SetWindowPos(window, nullptr, x, y, w, h, SWP_ASYNCWINDOWPOS | SWP_NOSIZE);
  else
    MoveWindow(window, x, y, w, h, TRUE);
  return true;
}

bool CenterWindowOnMonitor(HWND window, bool async, bool force) {
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
  if (!monitor) return false;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  return CenterWindowInRect(window, info.rcWork, async, force);
}

bool CenterWindowOnWindow(HWND window, HWND reference, bool async, bool force) {
  RECT r{};
  GetWindowRect(reference, &r);
  return CenterWindowInRect(window, r, async, force);
}

void HideWindowMinimized(HWND window) {
  ShowWindow(window, SW_MINIMIZE);
  ShowWindow(window, SW_HIDE);
}

HWND SetParentWindow(HWND window, HWND parent) { return SetParent(window, parent); }

void SetParentIfChanged(HWND window, HWND parent) {
  if (GetParent(window) != parent) SetParent(window, parent);
}

std::wstring GetWindowTextTimeout(HWND window, UINT timeoutMs) {
  wchar_t text[260];
  text[0] = L'\0';
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 260, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, timeoutMs, &result))
    return L"";
  return text;
}

namespace {

// What one of the window's text readers writes into a buffer of 260 characters.
std::wstring ReadWindowText(HWND window, int(WINAPI* read)(HWND, LPWSTR, int)) {
  if (!window) return L"";
  wchar_t text[260] = {};
  read(window, text, 260);
  return text;
}

}  // namespace

std::wstring GetWindowClassName(HWND window) { return ReadWindowText(window, GetClassNameW); }

std::wstring GetWindowTextStr(HWND window) { return ReadWindowText(window, GetWindowTextW); }

std::string GetWindowClassNameA(HWND window) { return WideByte2AcsiStr(GetWindowClassName(window)); }

std::string GetWindowTextStrA(HWND window) { return WideByte2AcsiStr(GetWindowTextStr(window)); }
