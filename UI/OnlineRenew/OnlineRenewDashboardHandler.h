// Page 0 of the online page's root tabs ("page_online_dashboard"): a local web page fed with the
// machine's processor, graphics, memory, disk and network figures every 4000 ms, and a large
// button that leads to the reinstall. The container constructs it and chains its maps; the
// product binds it to no page, so its loading, sampling and tab operations wait for a caller.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "PerfMonitor.h"
#include "SCtrls.h"
#include "StopServingSends.h"
#include "TaskScheduler.h"
#include "uikit/SWkeWebkit.h"

class OnlineRenewHandler;

class OnlineRenewDashboardHandler {
 public:
  static constexpr UINT kButtonTimer = 63;
  static constexpr UINT kPeriodMs = 4000;

  // Throws when the scheduler or the monitor cannot be made.
  explicit OnlineRenewDashboardHandler(OnlineRenewHandler* owner);
  // Stops timer 63 and every task of its scheduler before the monitor goes.
  virtual ~OnlineRenewDashboardHandler();
  OnlineRenewDashboardHandler(const OnlineRenewDashboardHandler&) = delete;
  OnlineRenewDashboardHandler& operator=(const OnlineRenewDashboardHandler&) = delete;

  // Events of "btn_ai_renew" inside the bound page: click, hover and leave.
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt);
  // The timer message goes to OnTimer and is never reported handled.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // What a build that shows the dashboard calls first: the host (timers, UI-thread callbacks)
  // and the page window.
  void BindPage(SOUI::SWindow* host, SOUI::SWindow* page);
  // Opens html\index.html beside the program in "ui_html"; once.
  void LoadPage();
  // Timer 63 and the sampling task.
  void StartSampling();
  // Both set the visible flag to whether the new selection is 0; they return false.
  bool OnTabSelChanged(SOUI::EventArgs* pEvt);
  bool OnRootTabSelChanged(SOUI::EventArgs* pEvt);
  void OnTimer(char id);
  // One snapshot of the monitor to the page's five functions.
  void PushData();
  // The same with a given snapshot and time (milliseconds since 1970, UTC).
  void PushData(const PerfSnapshot& snapshot, long long nowMs);

  bool IsVisibleFlagSet() const { return visible_.load(); }
  SOUI::SWkeWebkit* GetWebView() const { return webView_; }

 private:
  int32_t SamplingLoop(const std::shared_ptr<task_scheduler::Context>& context);
  bool OnWebNotify(SOUI::EventArgs* pEvt);
  void ShowLoading(bool show, const wchar_t* text);
  void SetButtonAnimation(bool play);
  HWND HostHwnd() const;
  // Calls the page's global function with the page's JSON.parse of the text.
  void CallPage(const char* function, const std::string& json);

  int msgHandled_ = 0;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  OnlineRenewHandler* owner_ = nullptr;
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;
  SOUI::SWkeWebkit* webView_ = nullptr;
  std::unique_ptr<CPerfMonitor> monitor_;
  std::string samplingTaskId_;
  std::atomic<bool> visible_{true};
  // Set before the scheduler ends: the sends its task still makes run nothing.
  std::atomic<bool> closing_{false};
  // Closed by the destructor: the sampling loop's pause ends at once.
  ClosingPause pause_;
  // Cleared by the destructor: the view, which may outlive the handler, then calls nothing here.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
