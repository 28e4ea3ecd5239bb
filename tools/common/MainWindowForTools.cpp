// RunMainWindowForTools: the program's start-up in a tool's process, driven by the test driver.
#include "MainWindowForTools.h"

#include <utility>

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

// The dialog the main window opens once it is ready, and the button of a user who stays.
void ConfirmFirstDialog() {
  if (GlobalParamsMgr::GetInstance().GetStartFlag() == L"/success")
    testing::OnModal(L"LAYOUT:XML_DLG_SUCCESS", {[] { testing::Click(L"btn_ok"); }});
  else
    testing::OnModal(L"LAYOUT:XML_DLG_WELCOME", {[] { testing::Click(L"btn_confirm"); }});
}

// The loop's end was asked for: put back by the driver's pumping, it waits for the loop.
bool QuitPending() {
  MSG msg;
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

// Waits (in the main window's loop, the first dialog confirmed in its own) until the main window
// is ready, then clicks the page's button and hands the window over.
std::function<void()> ReadyStep(CMainDlg& main, const MainWindowToolOptions& options) {
  return [&main, &options] {
    bool ready = testing::WaitFor([&main] { return main.IsReady() || QuitPending(); }, kReadyWaitMs);
    if (!ready || QuitPending()) return;
    if (options.tab >= 0 && options.tab < 3) {
      testing::Click(kNavigation[options.tab]);
      testing::PumpUntilIdle();
    }
    if (options.onReady) options.onReady(main);
  };
}

}  // namespace

int RunMainWindowForTools(const MainWindowToolOptions& options) {
  static bool ran = false;
  if (std::exchange(ran, true)) return -1;
  StartupHooks hooks;
  hooks.endProcess = false;
  hooks.beforeLoop = [&options](CMainDlg& main) {
    ConfirmFirstDialog();
    std::vector<std::function<void()>> steps{ReadyStep(main, options)};
    steps.insert(steps.end(), options.steps.begin(), options.steps.end());
    testing::RunSteps(std::move(steps));
  };
  // Nothing runs after the loop's end: what a step left waiting is dropped with it.
  hooks.afterLoop = [] { testing::ClearSteps(); };
  return RunStartupSequence(GetModuleHandleW(nullptr), options.flag, hooks);
}
