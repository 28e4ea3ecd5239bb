// RunMainWindowForTools: the program's start-up in a tool's process, driven by the test driver.
#include "MainWindowForTools.h"

#include <windows.h>

#include <utility>

#include "FirstStart.h"
#include "GlobalParamsMgr.h"
#include "MainDlg.h"
#include "SDriver.h"
#include "StartupSequence.h"

namespace {

using namespace SOUI;

// Long enough for the caption's start-up against a slow server; a tool gives up after it.
const UINT kReadyWaitMs = 60000;
const wchar_t* const kNavigation[] = {L"btn_navigation_online_renew", L"btn_navigation_udisk_renew",
                                      L"btn_navigation_toolbox"};

// The loop's end was asked for: put back by the driver's pumping, it waits for the loop.
bool QuitPending() {
  MSG msg;
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

// Waits until the main window is ready, then clicks the page's button (unless a dialog covers the
// window) and hands the window over.
std::function<void()> ReadyStep(CMainDlg& main, const MainWindowToolOptions& options, bool covered) {
  return [&main, &options, covered] {
    bool ready = testing::WaitFor([&main] { return main.IsReady() || QuitPending(); }, kReadyWaitMs);
    if (!ready || QuitPending()) return;
    if (!covered && options.tab >= 0 && options.tab < 3) {
      testing::Click(kNavigation[options.tab]);
      testing::PumpUntilIdle();
    }
    if (options.onReady) options.onReady(main);
  };
}

// A first start after a reinstall waits for the shell's desktop, which a tool's machine need not
// have running: for such a start without one, the desktop's windows are made here for the run (as
// qx-desktop makes them) and taken down after it.
class DesktopForFirstStart {
 public:
  explicit DesktopForFirstStart(const std::wstring& flag) {
    if (flag != L"/success" || BLLWin::IsDesktopReady()) return;
    progman_ = Make(L"Progman", WS_POPUP, nullptr);
    if (progman_ && !Make(L"SHELLDLL_DefView", WS_CHILD, progman_)) DestroyWindow(std::exchange(progman_, nullptr));
  }
  ~DesktopForFirstStart() {
    if (progman_) DestroyWindow(progman_);
  }
  DesktopForFirstStart(const DesktopForFirstStart&) = delete;
  DesktopForFirstStart& operator=(const DesktopForFirstStart&) = delete;

 private:
  static HWND Make(const wchar_t* cls, DWORD style, HWND parent) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    return CreateWindowExW(0, cls, L"", style, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
  }
  HWND progman_ = nullptr;
};

}  // namespace

int RunMainWindowForTools(const MainWindowToolOptions& options) {
  static bool ran = false;
  if (std::exchange(ran, true)) return -1;
  DesktopForFirstStart desktop(options.flag);
  StartupHooks hooks;
  hooks.endProcess = false;
  hooks.beforeLoop = [&options](CMainDlg& main) {
    // Once ready, the window opens its first dialog. A first start's result dialog is what the
    // user meets, and without its advert the program ends with it: the steps run in its loop
    // before its button. Otherwise the user confirms the welcome and the steps run in the window's.
    const bool firstStart = GlobalParamsMgr::GetInstance().GetStartFlag() == L"/success";
    std::vector<std::function<void()>> steps{ReadyStep(main, options, firstStart)};
    steps.insert(steps.end(), options.steps.begin(), options.steps.end());
    if (firstStart) {
      steps.push_back([] { testing::Click(L"btn_ok"); });
      testing::OnModal(L"LAYOUT:XML_DLG_SUCCESS", std::move(steps));
      return;
    }
    testing::OnModal(L"LAYOUT:XML_DLG_WELCOME", {[] { testing::Click(L"btn_confirm"); }});
    testing::RunSteps(std::move(steps));
  };
  // Nothing runs after the loop's end: what a step left waiting is dropped with it.
  hooks.afterLoop = [] { testing::ClearSteps(); };
  return RunStartupSequence(GetModuleHandleW(nullptr), options.flag, hooks);
}
