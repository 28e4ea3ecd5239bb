// The USB page's device choice ("page_udisk_renew_select_work"): the USB sticks in
// "cbx_select_udisk", kept current while sticks come and go, the chosen system, and the make and
// restore commands that prepare the chosen stick. Enumeration and the catalogue run on the page's
// own scheduler; every widget change on the UI thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "SCtrls.h"
#include "SrvProduct.h"
#include "TaskScheduler.h"
#include "drive/usb.h"

class UDiskRenewHandler;
class CMainDlg;
namespace SOUI {
class SComboBoxEx;
}

class UDiskRenewSelectWorkHandler {
 public:
  // The drive list's refresh timer on the main window, and its period.
  static constexpr UINT_PTR kDeviceTimer = 56;
  static constexpr UINT kDeviceTimerMs = 1000;
  // Sticks of this size or less cannot hold a boot drive.
  static constexpr uint64_t kMinDriveBytes = 8065646592ull;
  // The shell's media notification, and the page's own refresh request.
  static constexpr UINT kMediaNotify = WM_APP + 7;

  explicit UDiskRenewSelectWorkHandler(UDiskRenewHandler* container);
  // Serves what the workers still send to this thread while it stops them.
  virtual ~UDiskRenewSelectWorkHandler();
  UDiskRenewSelectWorkHandler(const UDiskRenewSelectWorkHandler&) = delete;
  UDiskRenewSelectWorkHandler& operator=(const UDiskRenewSelectWorkHandler&) = delete;

  // Button clicks from inside the page.
  virtual BOOL HandleEvent(SOUI::EventArgs* pEvt);
  // WM_TIMER (never kept), WM_APP+7 and WM_DEVICECHANGE (kept, result 0).
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // Binds the page, registers for media notifications, starts the catalogue and the first refresh.
  void OnInitPage(SOUI::SWindow* root);

  const SelectedSystemInfo& GetSelectedSystem() const { return system_; }
  const UsbDeviceInfo& GetSelectedDevice() const { return device_; }
  // 255 until a make command succeeded.
  char GetPeDriveLetter() const { return peLetter_; }
  char GetDataDriveLetter() const { return dataLetter_; }
  // Developer runs make the large-image layout with a small image; otherwise the image's size
  // decides.
  void ForceLargeImage(bool on) { forceLarge_ = on; }

  void OnDeviceTimer(UINT_PTR id);
  LRESULT OnMediaNotify();
  LRESULT OnDeviceChange(WPARAM event);
  bool OnTabSelChanged(SOUI::EventArgs* pEvt);
  // An empty list does not drop down.
  bool OnComboDropdown(SOUI::EventArgs* pEvt);
  bool OnComboSelChange(SOUI::EventArgs* pEvt);

  void OnBtnSelectSystem();
  void OnBtnBootKeys();
  void OnBtnBcdEdit();
  void OnBtnMakeBootUDisk();
  void OnBtnRestoreUDisk();

  // One refresh task at a time; a request while one waits or runs is dropped.
  void QueueDeviceRefresh();
  int32_t RefreshDevices(const std::shared_ptr<task_scheduler::Context>& context);
  void OnUpdateDevices(const std::string& text);
  void UpdateMakeButton();
  void RefreshPage();
  int32_t LoadDefaultSystem(const std::shared_ptr<task_scheduler::Context>& context);
  void ApplyDefaultSystem(const SelectedSystemInfo& system);

 private:
  SOUI::SWindow* Child(const wchar_t* name) const;
  SOUI::SComboBoxEx* Combo() const;
  HWND MainWindow() const;
  bool HostAlive() const;
  // Sets the timer on the main window again: it fires once, 1,000 ms from now.
  void ArmDeviceTimer();
  void ShowSystemText();
  // The combo's selected record at this moment, or none.
  bool TakeSelected(UsbDeviceInfo* out);
  // The record of that stick in the list as it is now: same instance id and drive index.
  bool FindAgain(const UsbDeviceInfo& wanted, UsbDeviceInfo* out);
  // Runs the step on the UI thread and waits; nothing once the page is closing.
  void Deliver(const std::function<void()>& step);
  // The clock's wait that ends early when the page closes; false once closing.
  bool Pause(DWORD ms);

  int msgHandled_ = 0;
  UDiskRenewHandler* container_;
  SOUI::SWindow* host_ = nullptr;
  CMainDlg* mainDlg_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  SOUI::STabCtrl* workTab_ = nullptr;
  SelectedSystemInfo system_;
  std::mutex listLock_;
  UsbDeviceList devices_;  // listLock_
  UsbDeviceInfo device_;
  uint64_t lastRefresh_;
  char peLetter_ = static_cast<char>(0xFF);
  char dataLetter_ = static_cast<char>(0xFF);
  bool forceLarge_ = false;
  std::atomic<bool> closing_{false};
  HANDLE closeEvent_ = nullptr;
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;
};
