// The program's start-up and main window inside a developer tool's process: the whole start-up
// sequence as the program runs it, with a user who stays (the welcome or result dialog confirmed)
// and steps of the test driver run in the main window's loop.
#pragma once
#include <functional>
#include <string>
#include <vector>

class CMainDlg;

struct MainWindowToolOptions {
  // The command tail the program would have been given ("/success" for a first start; where no
  // desktop runs, the run makes the desktop's windows it waits for).
  std::wstring flag;
  // Run one by one in the main window's loop once the page is shown (on a first start, in the
  // result dialog's loop before its button); a step that opens a modal dialog has the next ones run
  // in its loop. Steps left when the loop ends are dropped.
  std::vector<std::function<void()>> steps;
  // The navigation button of this page (0 online, 1 USB, 2 toolbox) is clicked once the main
  // window is ready (not on a first start, whose dialog covers it); -1 leaves the page the window
  // opened on.
  int tab = -1;
  // On the UI thread, after the tab, before the steps.
  std::function<void(CMainDlg&)> onReady;
};

// Once per process: the start-up sequence, the main window's loop, the shutdown; the P2SP
// downloader is stopped last without ending the process. The loop's result (0 on the ends without
// a main window); -1 on a second call.
int RunMainWindowForTools(const MainWindowToolOptions& options);
