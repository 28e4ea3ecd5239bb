#include "UDiskRenewSelectWorkHandler.h"

#include <dbt.h>
#include <shlobj.h>

#include "BcdMenuDlg.h"
#include "CustomTextDlg.h"
#include "DlgOwnerStack.h"
#include "LastSelectedImage.h"
#include "MainDlg.h"
#include "PageContainer.h"
#include "PostStringToUi.h"
#include "QXLog.h"
#include "SDlgRunListKey.h"
#include "StopServingSends.h"
#include "StringConvert.h"
#include "UDiskRenewHandler.h"
#include "UDiskRenewPrepare.h"
#include "Utility.h"
#include "WindowsUtility.h"
#include "uikit/SComboBoxEx.h"

namespace {

using SOUI::SWindow;

constexpr uint64_t kRefreshSpacingMs = 1000;
constexpr DWORD kStartupPollMs = 100;
constexpr DWORD kNoNetworkWaitMs = 1500;
const char kUpdateTaskId[] = "UPDATE_DEVICES";

void Enable(SWindow* w, bool on) {
  if (w) w->EnableWindow(on ? TRUE : FALSE, TRUE);
}

void Show(SWindow* w, bool on) {
  if (w) w->SetVisible(on ? TRUE : FALSE, TRUE);
}

}  // namespace

UDiskRenewSelectWorkHandler::UDiskRenewSelectWorkHandler(UDiskRenewHandler* container)
    : container_(container),
      lastRefresh_(GetTickCount64()),
      closeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      scheduler_(MakeTaskScheduler()) {}

UDiskRenewSelectWorkHandler::~UDiskRenewSelectWorkHandler() {
  if (host_) KillTimer(MainWindow(), kDeviceTimer);
  if (closeEvent_) SetEvent(closeEvent_);
  if (scheduler_) StopAllServingSends(*scheduler_, closing_);
  scheduler_.reset();
  if (closeEvent_) CloseHandle(closeEvent_);
}

BOOL UDiskRenewSelectWorkHandler::HandleEvent(SOUI::EventArgs* pEvt) {
  if (!page_ || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  int uCode_ = pEvt->GetID();
  EVENT_NAME_COMMAND(L"btn_udisk_clean", OnBtnRestoreUDisk)
  EVENT_NAME_COMMAND(L"btn_boot_keys", OnBtnBootKeys)
  EVENT_NAME_COMMAND(L"btn_bcdedit", OnBtnBcdEdit)
  EVENT_NAME_COMMAND(L"btn_make_boot_udisk", OnBtnMakeBootUDisk)
  EVENT_NAME_COMMAND(L"btn_select_system", OnBtnSelectSystem)
  return FALSE;
}

BOOL UDiskRenewSelectWorkHandler::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult) {
  const int saved = msgHandled_;
  BOOL handled = FALSE;
  if (uMsg == WM_TIMER) {
    msgHandled_ = 1;
    OnDeviceTimer(wParam);
    if (msgHandled_) lResult = 0, handled = TRUE;
  } else if (uMsg == kMediaNotify) {
    lResult = OnMediaNotify(), handled = TRUE;
  } else if (uMsg == WM_DEVICECHANGE) {
    lResult = OnDeviceChange(wParam), handled = TRUE;
  }
  msgHandled_ = saved;
  return handled;
}

// ---- binding

void UDiskRenewSelectWorkHandler::OnInitPage(SWindow* root) {
  host_ = root;
  mainDlg_ = dynamic_cast<CMainDlg*>(root);
  page_ = root->FindChildByName(L"page_udisk_renew_select_work");
  PIDLIST_ABSOLUTE desktop = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop)) && desktop) {
    SHChangeNotifyEntry entry{desktop, TRUE};
    SHChangeNotifyRegister(MainWindow(), SHCNRF_InterruptLevel | SHCNRF_ShellLevel | SHCNRF_NewDelivery,
                           SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED, kMediaNotify, 1, &entry);
    ILFree(desktop);
  }
  workTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work");
  if (workTab_)
    workTab_->subscribeEvent(SOUI::EVT_TAB_SELCHANGED,
                             SOUI::Subscriber(&UDiskRenewSelectWorkHandler::OnTabSelChanged, this));
  if (SOUI::SComboBoxEx* combo = Combo()) {
    combo->subscribeEvent(SOUI::EVT_CB_DROPDOWN, SOUI::Subscriber(&UDiskRenewSelectWorkHandler::OnComboDropdown, this));
    combo->subscribeEvent(SOUI::EVT_CB_SELCHANGE,
                          SOUI::Subscriber(&UDiskRenewSelectWorkHandler::OnComboSelChange, this));
  }
  scheduler_->AddTaskNewId([this](std::shared_ptr<task_scheduler::Context> c) { return LoadDefaultSystem(c); });
  RefreshPage();
}

bool UDiskRenewSelectWorkHandler::OnTabSelChanged(SOUI::EventArgs* pEvt) {
  auto* e = static_cast<SOUI::EventTabSelChanged*>(pEvt);
  if (e->uNewSel != 0) return false;
  UDiskRenewHandler::ShowStatusStep(host_, 0);
  RefreshPage();
  return false;
}

bool UDiskRenewSelectWorkHandler::OnComboDropdown(SOUI::EventArgs* pEvt) {
  SOUI::SComboBoxEx* combo = Combo();
  if (!combo || combo->GetCount() == 0) static_cast<SOUI::EventCBDropdown*>(pEvt)->bDropdown = FALSE;
  return true;
}

bool UDiskRenewSelectWorkHandler::OnComboSelChange(SOUI::EventArgs*) {
  UpdateMakeButton();
  return true;
}

SWindow* UDiskRenewSelectWorkHandler::Child(const wchar_t* name) const {
  return page_ ? page_->FindChildByName(name) : nullptr;
}

SOUI::SComboBoxEx* UDiskRenewSelectWorkHandler::Combo() const {
  return page_ ? page_->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk") : nullptr;
}

HWND UDiskRenewSelectWorkHandler::MainWindow() const {
  return host_ && host_->GetContainer() ? host_->GetContainer()->GetHostHwnd() : nullptr;
}

bool UDiskRenewSelectWorkHandler::HostAlive() const { return host_ && page_ && IsWindow(MainWindow()); }

void UDiskRenewSelectWorkHandler::ArmDeviceTimer() { SetTimer(MainWindow(), kDeviceTimer, kDeviceTimerMs, nullptr); }

void UDiskRenewSelectWorkHandler::Deliver(const std::function<void()>& step) {
  PostCallbackToUi(MainWindow(), [this, step] {
    if (!closing_.load()) step();
  });
}

bool UDiskRenewSelectWorkHandler::Pause(DWORD ms) {
  return WaitForSingleObject(closeEvent_, ms) == WAIT_TIMEOUT && !closing_.load();
}

// ---- device changes

void UDiskRenewSelectWorkHandler::OnDeviceTimer(UINT_PTR id) {
  msgHandled_ = 0;
  if (id != kDeviceTimer || !HostAlive()) return;
  UpdateMakeButton();
  SendMessageW(MainWindow(), kMediaNotify, 0, 0);
}

LRESULT UDiskRenewSelectWorkHandler::OnMediaNotify() { return OnDeviceChange(DBT_CUSTOMEVENT); }

LRESULT UDiskRenewSelectWorkHandler::OnDeviceChange(WPARAM event) {
  const uint64_t now = GetTickCount64();
  if (event == DBT_DEVNODES_CHANGED) {
    if (now > lastRefresh_ + kRefreshSpacingMs) {
      QueueDeviceRefresh();
      lastRefresh_ = now;
    } else if (host_) {
      ArmDeviceTimer();
    }
  } else if (event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE || event == DBT_CUSTOMEVENT) {
    lastRefresh_ = now;
    if (host_) KillTimer(MainWindow(), kDeviceTimer);
    QueueDeviceRefresh();
  }
  return 0;
}

void UDiskRenewSelectWorkHandler::RefreshPage() {
  QueueDeviceRefresh();
  UpdateMakeButton();
}

void UDiskRenewSelectWorkHandler::QueueDeviceRefresh() {
  if (!host_ || !page_ || !scheduler_) return;
  bool finished = true;
  scheduler_->QueryTask(kUpdateTaskId, finished);
  if (!finished) return;
  scheduler_->AddTopTask(kUpdateTaskId,
                         [this](std::shared_ptr<task_scheduler::Context> c) { return RefreshDevices(c); });
}

int32_t UDiskRenewSelectWorkHandler::RefreshDevices(const std::shared_ptr<task_scheduler::Context>& context) {
  {
    std::lock_guard<std::mutex> lock(listLock_);
    devices_.clear();
    EnumUsbDevices(&devices_);
  }
  if (context->GetState() == 1 || !HostAlive()) return 0;
  PostStringToUi(MainWindow(), "MSG_ID_UPDATE_DEVICES", [this](std::string text) {
    if (!closing_.load()) OnUpdateDevices(text);
  });
  return 0;
}

void UDiskRenewSelectWorkHandler::OnUpdateDevices(const std::string&) {
  SOUI::SComboBoxEx* combo = Combo();
  if (!host_ || !combo) return;
  {
    std::lock_guard<std::mutex> lock(listLock_);
    Enable(Child(L"btn_udisk_clean"), !devices_.empty());
  }
  combo->ResetContent();
  if (combo->IsDropdown()) combo->CloseUp();
  {
    std::lock_guard<std::mutex> lock(listLock_);
    for (const UsbDeviceInfo& d : devices_) combo->InsertItem(-1, Utf82UnicodeStr(d.DisplayName).c_str(), 0, 0);
  }
  combo->SetCurSel(0);
  UpdateMakeButton();
}

void UDiskRenewSelectWorkHandler::UpdateMakeButton() {
  SOUI::SComboBoxEx* combo = Combo();
  if (!combo) return;
  SWindow* tip = Child(L"wnd_space_not_enough_tip");
  SWindow* make = Child(L"btn_make_boot_udisk");
  if (combo->GetCount() == 0 || system_.system_name.empty()) {
    Show(tip, false);
    Enable(make, false);
    return;
  }
  std::lock_guard<std::mutex> lock(listLock_);
  const int sel = combo->GetCurSel();
  const bool fits = sel >= 0 && static_cast<size_t>(sel) < devices_.size() && devices_[sel].Size > kMinDriveBytes;
  Enable(make, fits);
  Show(tip, !fits);
}

// ---- the chosen system

int32_t UDiskRenewSelectWorkHandler::LoadDefaultSystem(const std::shared_ptr<task_scheduler::Context>& context) {
  while (mainDlg_ && !mainDlg_->IsReady() && context->GetState() != 1)
    if (!Pause(kStartupPollMs)) return 0;
  if (!mainDlg_ || context->GetState() == 1) return 0;
  if (!WinUtil::IsNetworkAvailable()) {
    Pause(kNoNetworkWaitMs);
    return 0;
  }
  std::optional<DefaultImageChoice> choice = CSrvProduct::LoadImageCatalogue();
  if (!choice || context->GetState() == 1 || !HostAlive()) return 0;
  SelectedSystemInfo loaded = choice->selected;
  Deliver([this, loaded] { ApplyDefaultSystem(loaded); });
  return 0;
}

void UDiskRenewSelectWorkHandler::ApplyDefaultSystem(const SelectedSystemInfo& system) {
  if (!host_ || !page_) return;
  system_ = system;
  ShowSystemText();
  UpdateMakeButton();
}

void UDiskRenewSelectWorkHandler::ShowSystemText() {
  if (SWindow* text = Child(L"text_select_system"))
    text->SetWindowText(Utf82UnicodeStr(system_.system_name + " " + system_.mirror.mirror_name).c_str());
}

void UDiskRenewSelectWorkHandler::OnBtnSelectSystem() {
  if (UDiskRenewPrepare::ChooseSystem(MainWindow(), &system_)) SaveLastSelectedImageUDisk(system_);
  ShowSystemText();
  UpdateMakeButton();
}

void UDiskRenewSelectWorkHandler::OnBtnBootKeys() {
  SOUI::SDlgRunListKey dialog;
  dialog.DoModal(MainWindow());
}

void UDiskRenewSelectWorkHandler::OnBtnBcdEdit() {
  BcdMenuDlg dialog;
  dialog.DoModal(MainWindow());
}

// ---- the make and restore commands

bool UDiskRenewSelectWorkHandler::TakeSelected(UsbDeviceInfo* out) {
  SOUI::SComboBoxEx* combo = Combo();
  const int sel = combo ? combo->GetCurSel() : -1;
  std::lock_guard<std::mutex> lock(listLock_);
  if (sel < 0 || static_cast<size_t>(sel) >= devices_.size()) return false;
  *out = devices_[sel];
  return true;
}

bool UDiskRenewSelectWorkHandler::FindAgain(const UsbDeviceInfo& wanted, UsbDeviceInfo* out) {
  std::lock_guard<std::mutex> lock(listLock_);
  for (const UsbDeviceInfo& d : devices_)
    if (d.InstanceId == wanted.InstanceId && d.DriveIndex == wanted.DriveIndex) {
      *out = d;
      return true;
    }
  return false;
}

void UDiskRenewSelectWorkHandler::OnBtnMakeBootUDisk() {
  // The record the user saw at the click: a refresh under the confirmation reorders the list.
  UsbDeviceInfo clicked;
  const bool taken = TakeSelected(&clicked);
  {
    CustomTextDlg confirm(L"提示", L"确定", L"取消", 320, 245);
    confirm.SetInterHeight(2);
    for (const wchar_t* line :
         {L"制作启动U盘会清除所选U盘的所有文件，", L"若有重要资料请备份后重试。", L"", L"确认开始制作U盘启动盘吗?"})
      confirm.AddLine(line);
    if (confirm.DoModal(CDlgOwnerStack::Instance().GetTopVisibleWindow()) != 1) return;
  }
  UsbDeviceInfo now;
  const bool found = taken && FindAgain(clicked, &now);
  device_ = found ? now : clicked;
  UDiskRenewPrepare::Outcome r{2, ERROR_DEV_NOT_EXIST, static_cast<char>(0xFF), static_cast<char>(0xFF)};
  if (found) {
    const bool large = forceLarge_ || system_.mirror.mirror_size >= 4294967296LL;
    r = UDiskRenewPrepare::Run(MainWindow(), device_, true, large);
  } else {
    QXLOG_ERROR(L"制作U盘启动盘: 所选U盘已不在列表中");
  }
  const std::wstring drive = UDiskRenewPrepare::DriveText(device_);
  if (r.end == 1) {
    peLetter_ = r.peLetter;
    dataLetter_ = r.dataLetter;
    UDiskRenewPrepare::ShowTip(MainWindow(), 320, 204, {L"U盘[" + drive + L"]格式化成功！"});
    ArmDeviceTimer();
    if (workTab_) workTab_->SetCurSel(1);
    return;
  }
  if (r.end != 2 && r.end != 8) return;
  if (Utility::GetOsMajorVersion() == 6)
    UDiskRenewPrepare::ShowTip(
        MainWindow(), 380, 245,
        {L"在 Windows 7 系统下制作启动U盘可能会失败。", L"", L"请使用 Windows 10 及以上版本的电脑制作启动U盘。"}, 2);
  else
    UDiskRenewPrepare::ShowTip(MainWindow(), 320, 204, UDiskRenewPrepare::FailureLines(drive, r.code));
  ArmDeviceTimer();
}

void UDiskRenewSelectWorkHandler::OnBtnRestoreUDisk() {
  UsbDeviceInfo clicked;
  const bool taken = TakeSelected(&clicked);
  const std::wstring shown = UDiskRenewPrepare::DriveText(clicked);
  {
    CustomTextDlg confirm(L"提示", L"确定", L"取消", 320, 204);
    confirm.AddLine(L"该操作将删除所选U盘[" + shown + L"]的全部文件,");
    confirm.AddLine(L"确定继续该操作吗?");
    if (confirm.DoModal(MainWindow()) != 1) return;
  }
  UsbDeviceInfo drive;
  UDiskRenewPrepare::Outcome r{2, ERROR_DEV_NOT_EXIST, static_cast<char>(0xFF), static_cast<char>(0xFF)};
  if (taken && FindAgain(clicked, &drive))
    r = UDiskRenewPrepare::Run(MainWindow(), drive, false, false);
  else
    QXLOG_ERROR(L"清空U盘: 所选U盘已不在列表中");
  std::vector<std::wstring> lines;
  if (r.end == 1) lines = {L"U盘[" + shown + L"]格式化成功！"};
  if (r.end == 2 || r.end == 8) lines = UDiskRenewPrepare::FailureLines(shown, r.code);
  UDiskRenewPrepare::ShowTip(MainWindow(), 320, 204, lines);
  ArmDeviceTimer();
}
