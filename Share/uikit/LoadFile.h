// The task that fetches one picture for an image control on the control's pool thread: a local
// "file:///" path is decoded, anything else downloaded by libcurl and, failing that, by WinINet.
// On success the picture is in the holder and WM_ASYNC_IMAGE_LOADED is posted to the host.
#pragma once
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <memory>
#include <string>

#include "TaskThreadPool.h"
#include "uikit/ASyncBitmap.h"

// wParam 0, lParam the control that asked.
#define WM_ASYNC_IMAGE_LOADED (WM_USER + 10001)

class CLoadFile : public ITask {
 public:
  CLoadFile() = default;
  ~CLoadFile() override = default;

  // Up to retries attempts, one after another; false when all failed or the task was stopped.
  bool Run() override;
  // Sets the stop flag: no further attempt, WinINet waits end within one 100 ms step.
  bool Stop() override;
  virtual bool LoadOnce();
  bool LoadByCurl();
  bool LoadByWinInet();
  static void CALLBACK OnInternetStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                                        DWORD length);

  HWND host = nullptr;
  std::wstring url;
  std::shared_ptr<CASyncBitmap> holder;
  void* owner = nullptr;  // carried in lParam, never used here
  int connectTimeoutMs = 3000;
  int sendTimeoutMs = 3000;
  int receiveTimeoutMs = 3000;
  int retries = 3;

 private:
  // Waits for the event in 100 ms steps and resets it; false when the stop flag cut it short.
  bool WaitStep(HANDLE event);
  std::atomic<bool> stop_{false};
};
