// The USB page's build page ("page_udisk_renew_start_renew"): it starts the build of the boot stick
// each time the work tab arrives at it, shows the build's progress from two counters on a 50 ms
// timer, and shows how the build ended (finished, failed with a reason, stick lost) with the
// buttons of those views. The build runs as a task of the page's scheduler and reaches the page
// through the run's hooks, each run on the UI thread and waited for.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "SCtrls.h"
#include "StopServingSends.h"
#include "TaskScheduler.h"
#include "UDiskRenewBuild.h"
#include "drive/usb.h"

class UDiskRenewHandler;

class UDiskRenewStartRenewHandler {
 public:
  // The views; each state shows its own window.
  enum ViewState { kInstall = 0, kMissingDevice = 1, kError = 3, kFinish = 4 };
  // The progress timer on the main window and its period.
  static constexpr UINT_PTR kProgressTimer = 61;
  static constexpr UINT kProgressPeriodMs = 50;

  explicit UDiskRenewStartRenewHandler(UDiskRenewHandler* container);
  // Stops the build while serving what its worker still sends to this thread; no view changes
  // after that.
  virtual ~UDiskRenewStartRenewHandler();
  UDiskRenewStartRenewHandler(const UDiskRenewStartRenewHandler&) = delete;
  UDiskRenewStartRenewHandler& operator=(const UDiskRenewStartRenewHandler&) = delete;

  // "btn_back_home" and "btn_help" from inside the page; events from outside go unhandled.
  virtual BOOL HandleEvent(SOUI::EventArgs* pEvt);
  // WM_TIMER, never kept.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  void OnInitPage(SOUI::SWindow* host);
  // Entering page 2 shows status step 2 and starts a build.
  bool OnTabSelChanged(SOUI::EventArgs* pEvt);
  int GetViewState() const { return viewState_; }

  // Resets the counters, shows the install view, sets the timer and queues the build with the
  // device, system, resources and paths as they are now.
  void OnStart();
  void OnTimer(UINT_PTR id);

  // UI thread only.
  void ShowInstallView() { ShowView(kInstall, L"wnd_udisk_install"); }
  void ShowMissingDeviceView() { ShowView(kMissingDevice, L"wnd_udisk_missing_error"); }
  void ShowErrorView(const std::wstring& reason);
  // Also sends the build's statistics record.
  void ShowFinishView();
  // The status text of the install view; dropped while another view is shown.
  void ShowStatusText(const std::wstring& text);

  void OnBtnBackHome();
  // The help centre's tutorial from the error view, the boot-keys dialog from the finish view.
  void OnBtnHelp();

  // On the build's worker: the stick the build was started for is still among the USB drives.
  bool PrepareDevice() const;
  // The drive layer lists a USB drive of that instance id and drive index now.
  static bool IsAttached(const UsbDeviceInfo& chosen);

  // The build's body on its worker; tests put their own.
  std::function<int32_t(UDiskBuildRun&)> buildBody = RunUDiskBuild;

  std::atomic<int32_t> buildProgress{0};
  std::atomic<int32_t> copyProgress{0};

 private:
  // The state first; a view the page lacks shows nothing. The error view's reason goes in before
  // it is shown.
  void ShowView(int state, const wchar_t* name, const std::wstring* reason = nullptr);
  HWND MainWindow() const;
  // Runs the step on the UI thread and waits, unless the run was stopped or the page is closing.
  void ToUi(const UDiskBuildRun* run, const std::function<void()>& step);
  // The run's hooks, bound to this page.
  void BindHooks(UDiskBuildRun* run);

  int msgHandled_ = 0;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  UDiskRenewHandler* container_;
  SOUI::STabCtrl* workTab_ = nullptr;
  int viewState_ = kMissingDevice;  // no build has run: an ended view
  SOUI::SWindow* shownView_ = nullptr;
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;
  // The stick of the latest build, copied on the UI thread when it started.
  mutable std::mutex deviceLock_;
  UsbDeviceInfo device_;  // deviceLock_
  std::atomic<bool> closing_{false};
  ClosingPause pause_;  // the build's pauses, ended when the page goes
};
