#include "UDiskRenewStartRenewHandler.h"

#include <shellapi.h>

#include "FileUtility.h"
#include "MainDlg.h"
#include "PageContainer.h"
#include "SDlgRunListKey.h"
#include "StatEvents.h"
#include "StopServingSends.h"
#include "UDiskRenewHandler.h"
#include "uikit/SPartBottom.h"
#include "uikit/STextLoadAnimateControl.h"

using SOUI::SWindow;

UDiskRenewStartRenewHandler::UDiskRenewStartRenewHandler(UDiskRenewHandler* container)
    : container_(container), scheduler_(MakeTaskScheduler()) {}

UDiskRenewStartRenewHandler::~UDiskRenewStartRenewHandler() {
  if (host_ && IsWindow(MainWindow())) KillTimer(MainWindow(), kProgressTimer);
  pause_.Close();
  if (scheduler_) StopAllServingSends(*scheduler_, closing_);
  scheduler_.reset();
}

BOOL UDiskRenewStartRenewHandler::HandleEvent(SOUI::EventArgs* pEvt) {
  if (!page_ || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  int uCode_ = pEvt->GetID();
  EVENT_NAME_COMMAND(L"btn_back_home", OnBtnBackHome)
  EVENT_NAME_COMMAND(L"btn_help", OnBtnHelp)
  return FALSE;
}

BOOL UDiskRenewStartRenewHandler::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult) {
  if (uMsg != WM_TIMER) return FALSE;
  return PageContainer::DispatchTimer(msgHandled_, wParam, lResult,
                                      [this](WPARAM id) { OnTimer(static_cast<UINT_PTR>(id)); });
}

void UDiskRenewStartRenewHandler::OnInitPage(SWindow* host) {
  host_ = host;
  page_ = host->FindChildByName(L"page_udisk_renew_start_renew");
  workTab_ = host->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work");
  if (workTab_)
    workTab_->subscribeEvent(SOUI::EVT_TAB_SELCHANGED,
                             SOUI::Subscriber(&UDiskRenewStartRenewHandler::OnTabSelChanged, this));
  // The support article lies on the maker's site as service.ini names it.
  if (auto* link = page_ ? page_->FindChildByName2<SOUI::SLink>(L"link_udisk_boot_key_tutorial") : nullptr)
    link->SetAttribute(L"href", SOUI::SPartBottom::SitePage("support/5159.html").c_str(), FALSE);
}

bool UDiskRenewStartRenewHandler::OnTabSelChanged(SOUI::EventArgs* pEvt) {
  if (static_cast<SOUI::EventTabSelChanged*>(pEvt)->uNewSel != 2) return false;
  UDiskRenewHandler::ShowStatusStep(host_, 2);
  OnStart();
  return false;
}

HWND UDiskRenewStartRenewHandler::MainWindow() const {
  return host_ && host_->GetContainer() ? host_->GetContainer()->GetHostHwnd() : nullptr;
}

void UDiskRenewStartRenewHandler::OnStart() {
  buildProgress = 0;
  copyProgress = 0;
  ShowInstallView();
  SetTimer(MainWindow(), kProgressTimer, kProgressPeriodMs, nullptr);
  // The build works on copies taken here, on the UI thread: the pages it reads from change them
  // there while it runs.
  auto run = std::make_shared<UDiskBuildRun>();
  if (container_) {
    UDiskRenewSelectWorkHandler* select = container_->GetSelectWorkHandler();
    UDiskRenewDownloadHandler* download = container_->GetDownloadHandler();
    run->system = select->GetSelectedSystem();
    run->resources = download->GetResourceMap();
    run->downloadFolder = download->GetDownloadFolder();
    run->stickFolder = download->GetStickWorkFolder();
    run->peRoot = download->GetPeRoot();
    std::lock_guard<std::mutex> lock(deviceLock_);
    device_ = select->GetSelectedDevice();
  }
  run->appDir = Utility::GetModuleDir();
  run->scheduler = scheduler_.get();
  run->buildProgress = &buildProgress;
  run->copyProgress = &copyProgress;
  BindHooks(run.get());
  scheduler_->AddTaskNewId([run, body = buildBody](std::shared_ptr<task_scheduler::Context> context) {
    run->context = std::move(context);
    // The context holds this callable, which holds the run: the run lets go of it at the end.
    struct Release {
      UDiskBuildRun& run;
      ~Release() { run.context.reset(); }
    } release{*run};
    return body(*run);
  });
}

void UDiskRenewStartRenewHandler::BindHooks(UDiskBuildRun* run) {
  run->showStatus = [this, run](const std::wstring& text) { ToUi(run, [this, text] { ShowStatusText(text); }); };
  run->showError = [this, run](const std::wstring& reason) { ToUi(run, [this, reason] { ShowErrorView(reason); }); };
  run->showMissing = [this, run] { ToUi(run, [this] { ShowMissingDeviceView(); }); };
  run->showFinish = [this, run] { ToUi(run, [this] { ShowFinishView(); }); };
  run->showErrorPage = [this, run](const std::wstring& text) {
    ToUi(run, [this, text] {
      if (container_) container_->ShowErrorText(text);
    });
  };
  run->driveAttached = [this] { return PrepareDevice(); };
  run->pause = [this](DWORD ms) { pause_.Pause(ms); };
}

void UDiskRenewStartRenewHandler::ToUi(const UDiskBuildRun* run, const std::function<void()>& step) {
  // No view changes after a stop: a build stops only when its page goes.
  if (run->StopRequested() || closing_.load()) return;
  PostCallbackToUi(MainWindow(), [this, step] {
    if (!closing_.load()) step();
  });
}

void UDiskRenewStartRenewHandler::OnTimer(UINT_PTR id) {
  msgHandled_ = 0;
  if (id != kProgressTimer) return;
  const int32_t value = buildProgress.load() / 2 + copyProgress.load() / 2;
  if (SWindow* text = page_ ? page_->FindChildByName(L"text_install_progress") : nullptr)
    text->SetWindowText(std::to_wstring(value).c_str());
  if (value == 100) KillTimer(MainWindow(), kProgressTimer);
}

void UDiskRenewStartRenewHandler::ShowErrorView(const std::wstring& reason) {
  ShowView(kError, L"wnd_udisk_error", &reason);
}

void UDiskRenewStartRenewHandler::ShowFinishView() {
  ShowView(kFinish, L"wnd_udisk_finish");
  if (container_) SendSystemStatEvent(container_->GetSelectWorkHandler()->GetSelectedSystem());
}

void UDiskRenewStartRenewHandler::ShowStatusText(const std::wstring& text) {
  if (SWindow* status = shownView_ ? shownView_->FindChildByName(L"text_install_status") : nullptr)
    status->SetWindowText(text.c_str());
}

void UDiskRenewStartRenewHandler::ShowView(int state, const wchar_t* name, const std::wstring* reason) {
  viewState_ = state;
  if (state != kInstall) SendMessageW(MainWindow(), WM_MAIN_TASK_ENDED, 0, 0);
  if (shownView_) shownView_->SetVisible(FALSE, TRUE);
  // The spinner turns only while its view shows: a hidden one still takes every tick.
  if (auto* spinner =
          page_ ? page_->FindChildByName2<SOUI::STextLoadAnimateControl>(L"textanimate_udisk_install") : nullptr)
    state == kInstall ? spinner->Start() : spinner->Stop();
  shownView_ = page_ ? page_->FindChildByName(name) : nullptr;
  if (!shownView_) return;
  if (SWindow* text = reason ? shownView_->FindChildByName(L"text_error_reason") : nullptr)
    text->SetWindowText(reason->c_str());
  shownView_->SetVisible(TRUE, TRUE);
}

void UDiskRenewStartRenewHandler::OnBtnBackHome() {
  if (auto* tab = host_ ? host_->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work") : nullptr)
    tab->SetCurSel(0);
}

void UDiskRenewStartRenewHandler::OnBtnHelp() {
  if (viewState_ == kError) {
    const std::wstring page = SOUI::SPartBottom::SitePage("support/course/sysrenew");
    if (!page.empty()) ShellExecuteW(GetDesktopWindow(), L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  } else if (viewState_ == kFinish) {
    SOUI::SDlgRunListKey dialog;
    dialog.DoModal(MainWindow());
  }
}

bool UDiskRenewStartRenewHandler::PrepareDevice() const {
  UsbDeviceInfo chosen;
  {
    std::lock_guard<std::mutex> lock(deviceLock_);
    chosen = device_;
  }
  return IsAttached(chosen);
}

bool UDiskRenewStartRenewHandler::IsAttached(const UsbDeviceInfo& chosen) {
  UsbDeviceList now;
  EnumUsbDevices(&now);
  for (const UsbDeviceInfo& d : now)
    if (d.InstanceId == chosen.InstanceId && d.DriveIndex == chosen.DriveIndex) return true;
  return false;
}
