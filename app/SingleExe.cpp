#include "SingleExe.h"

#include "WinHelper.h"

namespace {

const int kDefaultWaitMs = 120000;

}  // namespace

CSingleExe::CSingleExe() { reset(); }

CSingleExe::~CSingleExe() { release(); }

bool CSingleExe::check() {
  // A handle from an earlier check would make this process its own "other instance".
  close();
  // No "Global\" prefix: one instance per logon, not per machine.
  mutex_ = CreateMutexW(nullptr, FALSE, mutexName_.c_str());
  if (!mutex_) return false;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return true;
  // The handle to the other instance's mutex stays held until the next check or release.
  if (activate_) BringRunningToFront();
  return false;
}

bool CSingleExe::release() {
  if (mutex_ && mutex_ != INVALID_HANDLE_VALUE) CloseHandle(mutex_);
  mutex_ = nullptr;
  return true;
}

bool CSingleExe::releaseOk() {
  release();
  return true;
}

void CSingleExe::reset() {
  mutexName_.clear();
  wndClassName_.clear();
  mutex_ = nullptr;
  activate_ = true;
  waitMs_ = kDefaultWaitMs;
}

void CSingleExe::close() { release(); }

void CSingleExe::BringRunningToFront() const {
  HWND window = WaitForWindow(wndClassName_, wndTitle_, static_cast<DWORD>(waitMs_));
  if (!window) return;
  // Showing another process's window waits for its thread: a running instance that does not
  // answer (hung, stopped) would hold this start for ever. It is asked first, for as long as its
  // window is looked for, and left as it is when it does not answer.
  DWORD_PTR unused = 0;
  if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(waitMs_), &unused)) return;
  ActivateWindowZOrder(window, HWND_TOP);
}
