// The program's start-up and shutdown, shared by the entry point and the tools that run the
// program in their own process.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

class CMainDlg;

struct StartupHooks {
  // The main window is made and its loop about to run.
  std::function<void(CMainDlg&)> beforeLoop;
  // The loop has ended; the main window still exists.
  std::function<void()> afterLoop;
  // Shutdown's last step ends the process (the program); a tool's run returns instead.
  bool endProcess = true;
};

// The whole sequence on the calling (UI) thread. The loop's result, 0 on the ends without a main
// window; with endProcess the process ends with exit code 0 unless a running instance was found
// on the first start after a reinstall.
int RunStartupSequence(HINSTANCE instance, const std::wstring& commandTail, const StartupHooks& hooks);
