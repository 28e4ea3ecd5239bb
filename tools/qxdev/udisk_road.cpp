// qxdev udisk road: the whole USB road in the main window, as a user takes it: the stick chosen,
// the proposed system (or the one asked for), the stick prepared with every tip confirmed, then
// the download and the build, printed as the pages change, to the end the build page shows.
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "MainDlg.h"
#include "MainWindowForTools.h"
#include "SDriver.h"
#include "StringConvert.h"
#include "UDiskRenew/UDiskRenewHandler.h"
#include "qxdev.h"
#include "uikit/SComboBoxEx.h"

namespace {

namespace testing = SOUI::testing;

const char kFamily[] = "udisk";
// Real time for the stick list and the system to appear, and for the whole road.
const UINT kChoiceWaitMs = 120000;
const UINT kRoadWaitMs = 4 * 3600 * 1000;

struct RoadArgs {
  uint32_t driveIndex = 0;
  std::string system;  // a mirror_val, or empty for the proposed one
  bool large = false;
  std::string shot;
};

// What the run has printed so far; each new state is printed once.
struct Road {
  RoadArgs args;
  CMainDlg* main = nullptr;
  int rc = 1;
  bool ended = false;
  std::wstring download, build;

  UDiskRenewHandler& Usb() { return main->GetUDiskRenewHandler(); }
  void Fail(const std::wstring& why) {
    qxdev::Err(L"udisk road: " + why);
    End(1);
  }
  void End(int code) {
    ended = true;
    rc = code;
    if (!args.shot.empty() && !testing::Shot(main->m_hWnd, args.shot)) qxdev::Err(L"udisk road: no shot written");
    testing::ClearSteps();
    PostQuitMessage(code);
  }
  std::wstring Text(const wchar_t* page, const wchar_t* name) const {
    SOUI::SWindow* root = main->FindChildByName(page);
    SOUI::SWindow* w = root ? root->FindChildByName(name) : nullptr;
    return w ? std::wstring(w->GetWindowText()) : std::wstring();
  }
  // Prints what changed since the last look; true once the road has ended.
  bool Watch() {
    const int page = Usb().GetCurrentPage();
    if (page == 1 || page == 2) {
      UDiskRenewDownloadHandler* d = Usb().GetDownloadHandler();
      PrintIfNew(download, L"download file=" + std::to_wstring(d->GetFilePercent()) + L" files=" +
                               std::to_wstring(d->GetFileCount()) + L" system=" +
                               std::to_wstring(d->GetSystemPercent()) + L" images=" +
                               std::to_wstring(d->GetSystemCount()));
    }
    if (page == 2) return WatchBuild();
    if (page == 3) {
      const int kind = Usb().GetErrorHandler()->GetErrorKind();
      qxdev::Out(L"error-page " + (kind == 4 ? Text(L"page_udisk_renew_error", L"text_common_error")
                                             : L"kind " + std::to_wstring(kind)));
      End(1);
    }
    if (page == 0) Fail(L"back on the device choice");
    return ended;
  }
  bool WatchBuild() {
    const wchar_t* kPage = L"page_udisk_renew_start_renew";
    UDiskRenewStartRenewHandler* b = Usb().GetStartRenewHandler();
    const int state = b->GetViewState();
    if (state == UDiskRenewStartRenewHandler::kInstall) {
      PrintIfNew(build,
                 L"build " + Text(kPage, L"text_install_status") + L" " + Text(kPage, L"text_install_progress") + L"%");
      return false;
    }
    if (state == UDiskRenewStartRenewHandler::kFinish) {
      qxdev::Out(L"view finish");
      End(0);
    } else if (state == UDiskRenewStartRenewHandler::kError) {
      SOUI::SWindow* view = main->FindChildByName(L"wnd_udisk_error");
      SOUI::SWindow* reason = view ? view->FindChildByName(L"text_error_reason") : nullptr;
      qxdev::Out(L"view error " + (reason ? std::wstring(reason->GetWindowText()) : std::wstring()));
      End(1);
    } else {
      qxdev::Out(L"view missing");
      End(1);
    }
    return true;
  }
  static void PrintIfNew(std::wstring& last, const std::wstring& now) {
    if (now == last) return;
    last = now;
    qxdev::Out(now);
  }
};

// The combo's entry of the stick asked for, once listed; -1 until then.
int StickEntry(Road& road) {
  UsbDeviceList sticks;
  EnumUsbDevices(&sticks);
  auto* combo = road.main->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk");
  for (size_t i = 0; i < sticks.size(); ++i) {
    if (static_cast<uint32_t>(sticks[i].DriveIndex) != road.args.driveIndex) continue;
    // The page lists the drive layer's sticks in the layer's order.
    const int at = static_cast<int>(i);
    if (combo && at < combo->GetCount() && combo->GetLBText(at) == Utf82UnicodeStr(sticks[i].DisplayName).c_str())
      return at;
  }
  return -1;
}

// The catalogue's image of that mirror_val; false when there is none.
bool FindImage(const std::string& val, SelectedSystemInfo* out) {
  for (const SystemImageInfo& system : CSrvProduct::FetchMirrorList())
    for (const MirrorInfo& mirror : system.data)
      if (mirror.mirror_val == val) {
        *out = SelectedSystemInfo{system.system_val, system.system_name, system.logo_url, mirror};
        return true;
      }
  return false;
}

void Choose(Road& road) {
  UDiskRenewSelectWorkHandler* select = road.Usb().GetSelectWorkHandler();
  int entry = -1;
  const bool listed = testing::WaitFor(
      [&] { return !select->GetSelectedSystem().system_name.empty() && (entry = StickEntry(road)) >= 0; },
      kChoiceWaitMs);
  if (!listed)
    return road.Fail(select->GetSelectedSystem().system_name.empty() ? L"no system was proposed"
                                                                     : L"the stick is not listed");
  if (!road.args.system.empty()) {
    SelectedSystemInfo wanted;
    if (!FindImage(road.args.system, &wanted))
      return road.Fail(L"the catalogue has no image " + qxdev::Wide(road.args.system));
    select->ApplyDefaultSystem(wanted);
  }
  select->ForceLargeImage(road.args.large);
  road.main->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk")->SetCurSel(entry);
  select->UpdateMakeButton();
}

// Confirms every tip box the make command opens, the confirmation first.
void ConfirmTips() {
  testing::OnModal(L"LAYOUT:XML_DLG_CUSTOM_TEXT", {[] {
                     ConfirmTips();
                     testing::Click(L"btn_confirm");
                   }});
}

void Make(Road& road) {
  ConfirmTips();
  if (!testing::Click(L"btn_make_boot_udisk")) return road.Fail(L"the make button cannot be clicked");
  testing::PumpUntilIdle();
  testing::DropModalWait(L"LAYOUT:XML_DLG_CUSTOM_TEXT");
  UDiskRenewSelectWorkHandler* select = road.Usb().GetSelectWorkHandler();
  const char pe = select->GetPeDriveLetter(), data = select->GetDataDriveLetter();
  // A prepared stick moves the page on to the download, which may have failed already: its error
  // page is what Follow reports first.
  if (road.Usb().GetCurrentPage() == 0 || pe == '\xFF') return road.Fail(L"the stick was not prepared");
  auto letter = [](char c) { return c == 0 ? std::wstring(L"-") : std::wstring(1, static_cast<wchar_t>(c)) + L":"; };
  qxdev::Out(L"prepared pe=" + letter(pe) + L" data=" + letter(data));
}

// Not the driver's wait: it pumps until the queue is idle, which the build page's spinner on a fast
// clock never lets happen.
void Follow(Road& road) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoadWaitMs);
  while (!road.Watch()) {
    if (std::chrono::steady_clock::now() > end) {
      qxdev::Out(L"timeout");
      return road.End(1);
    }
    MSG msg;
    bool any = false;
    for (int i = 0; i < 64 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
      if (msg.message == WM_QUIT) return PostQuitMessage(static_cast<int>(msg.wParam));
      any = true;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int Parse(const std::vector<std::string>& args, RoadArgs* out) {
  if (args.empty()) return qxdev::Usage(kFamily);
  std::optional<uint32_t> index = qxdev::DriveIndex(args[0]);
  if (!index) return qxdev::kRefused;
  out->driveIndex = *index;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--large") {
      out->large = true;
    } else if ((a == "--system" || a == "--shot") && i + 1 < args.size()) {
      std::string& value = a == "--system" ? out->system : out->shot;
      value = args[++i];
      if (!qxdev::Given(a == "--system" ? "the MIRROR_VAL" : "the PNG", value)) return qxdev::kRefused;
    } else {
      return qxdev::Usage(kFamily);
    }
  }
  return 0;
}

}  // namespace

int qxdev::UDiskRoad(const std::vector<std::string>& args) {
  Road road;
  if (int rc = Parse(args, &road.args); rc != 0) return rc;
  MainWindowToolOptions options;
  options.tab = CMainDlg::kPageUDisk;
  options.onReady = [&road](CMainDlg& main) { road.main = &main; };
  // One step: the make command's boxes run their own loops, and a later step would run inside them.
  options.steps = {[&road] {
    Choose(road);
    if (!road.ended) Make(road);
    if (!road.ended) Follow(road);
  }};
  // A newer version on the server asks first; the user stays with this one.
  testing::OnModal(L"LAYOUTGLOBAL:XML_TIP", {[] { testing::Click(L"btn_no"); }});
  RunMainWindowForTools(options);
  testing::DropModalWait(L"LAYOUTGLOBAL:XML_TIP");
  return road.rc;
}
