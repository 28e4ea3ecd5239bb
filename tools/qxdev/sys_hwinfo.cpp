// qxdev sys hwinfo: the hardware information dialog as the dashboard opens it, over the top
// window of the dialog owner stack, with what it shows once its load has ended.
#include <windows.h>
#include <gdiplus.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BLLUserMgr.h"
#include "DlgOwnerStack.h"
#include "HardwareInfoDlg.h"
#include "SDriver.h"
#include "qx/clock.h"
#include "qxdev.h"
#include "soui_base.h"

namespace qxdev {
namespace {

using namespace SOUI;

// Past the WMI connection's own retries (5.5 s in all): a load that has not ended by then never will.
const UINT kLoadWaitMs = 60000;

std::wstring Flat(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) out += c == L'\n' ? std::wstring(L" / ") : std::wstring(1, c);
  return out;
}

std::wstring Text(const wchar_t* name) {
  SWindow* w = testing::Find(name);
  return w ? std::wstring(w->GetWindowText()) : L"";
}

bool Shown(const wchar_t* name) {
  SWindow* w = testing::Find(name);
  return w && w->IsVisible(TRUE);
}

// The cards as the tile view's adapter holds them.
std::vector<HardwareTileItem> Tiles() {
  auto* view = sobj_cast<STileView>(testing::Find(L"tv_hardware_info"));
  auto* adapter = view ? static_cast<HardwareInfoTileViewAdapter*>(view->GetAdapter()) : nullptr;
  return adapter ? adapter->GetTiles() : std::vector<HardwareTileItem>{};
}

struct HwInfoRun {
  HardwareInfoDlg* dlg = nullptr;
  std::string shot;
  int rc = 0;

  HWND Window() const { return dlg->GetDialog()->m_hWnd; }
  bool Ended() const { return Shown(L"wnd_content") || (Shown(L"wnd_status") && Text(L"text_status_ex").empty()); }

  // The version and the cards, or the status that took their place.
  void Loaded() {
    if (!testing::WaitFor([this] { return Ended(); }, kLoadWaitMs)) {
      Err(L"sys hwinfo: the load did not end");
      rc = 1;
    } else if (Shown(L"wnd_content")) {
      Out(L"version " + Text(L"text_system_version"));
      for (const HardwareTileItem& tile : Tiles()) Out(L"tile " + tile.title + L" | " + Flat(tile.content));
    } else {
      Out(L"status " + Text(L"text_status"));
    }
    testing::PumpUntilIdle();
    if (!shot.empty()) Shot();
  }
  void Shot() {
    SIZE sz{};
    if (!testing::Shot(Window(), shot, &sz)) {
      Err(L"sys hwinfo: cannot write " + Wide(shot));
      rc = 1;
      return;
    }
    Out(L"shot " + Wide(shot) + L" " + std::to_wstring(sz.cx) + L"x" + std::to_wstring(sz.cy));
  }
  void Click(const wchar_t* name) {
    if (!testing::Click(name)) {
      Err(L"sys hwinfo: no " + std::wstring(name) + L" to click");
      rc = 1;
      dlg->GetDialog()->EndDialog(0);
    }
    testing::PumpUntilIdle();
  }
};

// The dialog waits for its worker as it goes. On a manual clock no one else moves time, so a
// worker asleep between WMI's connection attempts would hold it for ever: the clock moves on
// while the dialog goes, as it would have in real time.
void DestroyDialog(std::unique_ptr<HardwareInfoDlg> dlg) {
  if (qx::clock::CurrentMode() != qx::clock::Mode::Manual) return;
  std::atomic<bool> gone{false};
  std::thread keeper([&gone] {
    while (!gone) {
      if (qx::clock::Waiters() > 0) qx::clock::Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  dlg.reset();
  gone = true;
  keeper.join();
}

}  // namespace

// hwinfo [--shot PNG] [--close]: the lines of the loaded dialog and its picture, then "btn_back"
// ("wnd_blank" when the failure shows); with --close the picture of whatever shows once the
// dialog is idle, and "wnd_blank" at once. Its end code last.
int SysHwInfo(const std::vector<std::string>& args) {
  HwInfoRun run;
  bool close = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--shot" && i + 1 < args.size() && Given("the --shot", args[i + 1]))
      run.shot = args[++i];
    else if (args[i] == "--close")
      close = true;
    else
      return Usage("sys");
  }
  InitUserMgrFromSettings();
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartup(&gdiplus, &gdiplusInput, nullptr);
  soui_base::ProgramApp app;
  if (!app.Open()) return 1;
  if (!soui_base::LoadProgramUi(true)) return Err(L"sys hwinfo: no UI definition or theme style in the program"), 1;
  INT_PTR code = 0;
  {
    auto dlg = std::make_unique<HardwareInfoDlg>();
    run.dlg = dlg.get();
    std::vector<std::function<void()>> steps{
        [&] { code = run.dlg->DoModal(CDlgOwnerStack::Instance().GetTopVisibleWindow()); }};
    if (close) {
      steps.push_back([&] {
        testing::PumpUntilIdle();
        if (!run.shot.empty()) run.Shot();
        run.Click(L"wnd_blank");
      });
    } else {
      steps.push_back([&] { run.Loaded(); });
      // The failure shows no back button: the blank strip is the way out then.
      steps.push_back([&] { run.Click(Shown(L"btn_back") ? L"btn_back" : L"wnd_blank"); });
    }
    testing::RunSteps(std::move(steps));
    while (testing::StepsPending()) testing::PumpUntilIdle();
    Out(L"end " + std::to_wstring(code));
    DestroyDialog(std::move(dlg));
  }
  Gdiplus::GdiplusShutdown(gdiplus);
  return run.rc;
}

}  // namespace qxdev
