#include "UDiskRenewDownloadHandler.h"

#include "ByteSizeTime.h"
#include "CustomTextDlg.h"
#include "DlgOwnerStack.h"
#include "MainDlg.h"
#include "PageContainer.h"
#include "QXLog.h"
#include "StopServingSends.h"
#include "StringConvert.h"
#include "UDiskRenewHandler.h"
#include "UDiskRenewPrepare.h"

using SOUI::SWindow;

UDiskRenewDownloadHandler::UDiskRenewDownloadHandler(UDiskRenewHandler* container)
    : container_(container),
      closeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      scheduler_(MakeTaskScheduler()) {}

UDiskRenewDownloadHandler::~UDiskRenewDownloadHandler() {
  if (host_ && IsWindow(MainWindow())) KillTimer(MainWindow(), kProgressTimer);
  if (closeEvent_) SetEvent(closeEvent_);
  if (scheduler_) StopAllServingSends(*scheduler_, closing_);
  scheduler_.reset();
  if (closeEvent_) CloseHandle(closeEvent_);
}

bool UDiskRenewDownloadHandler::Pause(DWORD ms) {
  return WaitForSingleObject(closeEvent_, ms) == WAIT_TIMEOUT && !closing_.load();
}

BOOL UDiskRenewDownloadHandler::HandleEvent(SOUI::EventArgs* pEvt) {
  if (!page_ || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  int uCode_ = pEvt->GetID();
  EVENT_NAME_COMMAND(L"btn_cancel_make", ConfirmCancel)
  return FALSE;
}

BOOL UDiskRenewDownloadHandler::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT&) {
  // Every page sees every timer: the progress timer is read here and still goes on.
  if (uMsg == WM_TIMER) OnTimer(wParam);
  return FALSE;
}

void UDiskRenewDownloadHandler::OnInitPage(SWindow* root) {
  host_ = root;
  page_ = root->FindChildByName(L"page_udisk_renew_download");
  workTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work");
  if (workTab_)
    workTab_->subscribeEvent(SOUI::EVT_TAB_SELCHANGED,
                             SOUI::Subscriber(&UDiskRenewDownloadHandler::OnTabSelChanged, this));
}

bool UDiskRenewDownloadHandler::OnTabSelChanged(SOUI::EventArgs* pEvt) {
  if (static_cast<SOUI::EventTabSelChanged*>(pEvt)->uNewSel != 1) return false;
  UDiskRenewHandler::ShowStatusStep(host_, 1);
  OnStart();
  return false;
}

SWindow* UDiskRenewDownloadHandler::Child(const wchar_t* name) const {
  return page_ ? page_->FindChildByName(name) : nullptr;
}

void UDiskRenewDownloadHandler::SetShown(const wchar_t* name, bool shown) {
  if (SWindow* w = Child(name)) w->SetAttribute(L"visible", shown ? L"1" : L"0", FALSE);
}

void UDiskRenewDownloadHandler::SetNumber(const wchar_t* name, int value) {
  if (SWindow* w = Child(name)) w->SetWindowText(std::to_wstring(value).c_str());
}

HWND UDiskRenewDownloadHandler::MainWindow() const {
  return host_ && host_->GetContainer() ? host_->GetContainer()->GetHostHwnd() : nullptr;
}

void UDiskRenewDownloadHandler::OnStart() {
  systemPercent_ = 0;
  filePercent_ = 0;
  systemCount_ = 0;
  fileCount_ = 0;
  UDiskRenewSelectWorkHandler* select = container_->GetSelectWorkHandler();
  auto system = std::make_shared<SelectedSystemInfo>(select->GetSelectedSystem());
  if (SWindow* w = Child(L"text_dst_system"))
    w->SetWindowText(Utf82UnicodeStr(system->system_name + " " + system->mirror.mirror_name).c_str());
  for (const wchar_t* name : {L"textanimate_download_system", L"textanimate_download_file",
                              L"icon_success_download_system", L"icon_success_download_file"})
    SetShown(name, false);
  for (const wchar_t* name : {L"pg_download_system", L"pg_download_file"})
    if (auto* bar = SOUI::sobj_cast<SOUI::SProgress>(Child(name))) {
      bar->SetRange(0, 100);
      bar->SetValue(0);
    }
  for (const wchar_t* name : {L"text_download_system_percent", L"text_download_file_percent",
                              L"text_download_system_count", L"text_download_file_count"})
    SetNumber(name, 0);
  SetTimer(MainWindow(), kProgressTimer, kProgressPeriodMs, nullptr);
  // The run works on its own copies, taken here on the UI thread and handed over once an earlier
  // run has ended.
  const char pe = select->GetPeDriveLetter(), data = select->GetDataDriveLetter();
  const uint32_t cancels = cancels_.load();
  frameId_ = task_scheduler::NewTaskId();
  scheduler_->AddTopTask(frameId_, [this, cancels, system, pe, data](std::shared_ptr<task_scheduler::Context> context) {
    if (!Pause(500)) return 0;
    QXLOG_TRACE(L"===BEGIN===  U盘启动盘 下载任务 开始 ===BEGIN=== ");
    try {
      scheduler_->WaitTask(kTaskId);
      // A cancel confirmed while this frame waited: no download follows it.
      if (!Stopped(context) && cancels_.load() == cancels) {
        system_ = system;
        peLetter_ = pe;
        dataLetter_ = data;
        scheduler_->AddTopTask(kTaskId, [this, cancels](std::shared_ptr<task_scheduler::Context> run) {
          if (cancels_.load() != cancels) run->SetState(1);
          return RunDownload(run);
        });
      }
    } catch (...) {
      QXLOG_ERROR(L"发生未知异常");
      ShowErrorText(context, L"资源下载失败，请重试！");
    }
    QXLOG_TRACE(L"===END===  U盘启动盘 下载任务 结束 ===END=== ");
    return 0;
  });
}

void UDiskRenewDownloadHandler::OnTimer(UINT_PTR id) {
  if (id != kProgressTimer) {
    msgHandled_ = 0;
    return;
  }
  const int files = filePercent_.load();
  const int system = systemPercent_.load();
  SetShown(L"textanimate_download_file", files != 100);
  SetShown(L"icon_success_download_file", files == 100);
  if (files == 100) {
    SetShown(L"textanimate_download_system", system != 100);
    SetShown(L"icon_success_download_system", system == 100);
  }
  if (files == 100 && system == 100) KillTimer(MainWindow(), kProgressTimer);
  if (auto* bar = SOUI::sobj_cast<SOUI::SProgress>(Child(L"pg_download_system"))) bar->SetValue(systemPercent_.load());
  if (auto* bar = SOUI::sobj_cast<SOUI::SProgress>(Child(L"pg_download_file"))) bar->SetValue(filePercent_.load());
  SetNumber(L"text_download_system_percent", systemPercent_.load());
  SetNumber(L"text_download_file_percent", filePercent_.load());
  SetNumber(L"text_download_system_count", systemCount_.load());
  SetNumber(L"text_download_file_count", fileCount_.load());
}

void UDiskRenewDownloadHandler::ConfirmCancel() {
  {
    CustomTextDlg confirm(L"提示", L"确定", L"取消", 320, 245);
    confirm.SetInterHeight(2);
    for (const wchar_t* line : {L"执行该操作将取消制作U盘启动盘并清空\n当前所选U盘的空间。", L"", L"确定执行该操作吗?"})
      confirm.AddLine(line);
    if (confirm.DoModal(CDlgOwnerStack::Instance().GetTopVisibleWindow()) != 1) return;
  }
  ++cancels_;
  if (!frameId_.empty()) scheduler_->StopTask(frameId_);
  scheduler_->StopTask(kTaskId);
  KillTimer(MainWindow(), kProgressTimer);
  if (workTab_) workTab_->SetCurSel(0);
  const UsbDeviceInfo device = container_->GetSelectWorkHandler()->GetSelectedDevice();
  const std::wstring drive = UDiskRenewPrepare::DriveText(device);
  const UDiskRenewPrepare::Outcome r = UDiskRenewPrepare::Run(MainWindow(), device, false, false);
  std::vector<std::wstring> lines;
  if (r.end == 1)
    lines = {L"U盘[" + drive + L"]格式化成功！"};
  else if (r.end == 2 || r.end == 8)
    lines = UDiskRenewPrepare::FailureLines(drive, r.code);
  UDiskRenewPrepare::ShowTip(MainWindow(), 320, 204, lines);
  SetTimer(MainWindow(), kDeviceTimer, 1000, nullptr);
}

void UDiskRenewDownloadHandler::ToUi(const std::shared_ptr<task_scheduler::Context>& context,
                                     const std::function<void()>& step) {
  // No callback after a stop: a confirmed cancel is preparing the stick under its dialogs.
  if (Stopped(context) || closing_.load()) return;
  PostCallbackToUi(MainWindow(), [this, step] {
    if (!closing_.load()) step();
  });
}

void UDiskRenewDownloadHandler::ShowErrorText(const std::shared_ptr<task_scheduler::Context>& context,
                                              const std::wstring& text) {
  ToUi(context, [this, text] { container_->ShowErrorText(text); });
}

void UDiskRenewDownloadHandler::ShowError(const std::shared_ptr<task_scheduler::Context>& context, int kind) {
  ToUi(context, [this, kind] { container_->ShowError(kind); });
}

void UDiskRenewDownloadHandler::ShowNeedSpace(const std::shared_ptr<task_scheduler::Context>& context, wchar_t drive,
                                              uint64_t needed) {
  const std::wstring size = ByteSize::AutoScale(ByteSize::FromBytes(needed)).ToString(2);
  ToUi(context, [this, drive, size] { container_->ShowNeedSpaceError(std::wstring(1, drive), size); });
}
