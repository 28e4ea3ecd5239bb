// Work page 0 of the online reinstall ("page_online_renew_select_work"): the installed system's
// facts, the chosen image (the catalogue's best fit until the user confirms another in the
// selection dialog) and the start button. Later pages read the choice through GetSelectedSystem.
#pragma once
#include <atomic>
#include <memory>

#include "SCtrls.h"
#include "SelectedSystem.h"
#include "StopServingSends.h"
#include "TaskScheduler.h"

class OnlineRenewHandler;

class OnlineRenewSelectWorkHandler {
 public:
  explicit OnlineRenewSelectWorkHandler(OnlineRenewHandler* parent);
  // Stops the page's tasks while serving what they still send to this thread.
  virtual ~OnlineRenewSelectWorkHandler();
  OnlineRenewSelectWorkHandler(const OnlineRenewSelectWorkHandler&) = delete;
  OnlineRenewSelectWorkHandler& operator=(const OnlineRenewSelectWorkHandler&) = delete;

  // Clicks of "btn_renew", "wnd_info_refresh" and "btn_select_system" inside the page, once bound.
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt);
  // Consumes no message.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  BOOL IsMsgHandled() const { return msgHandled_; }
  void SetMsgHandled(BOOL handled) { msgHandled_ = handled; }

  // Once, with the main window's root: binds the page, starts the catalogue task, reads the facts.
  void OnInit(SOUI::SWindow* root);
  bool OnWorkTabChanged(SOUI::EventArgs* pEvt);
  // The system's facts read again; the panel blinks once.
  void RefreshSystemInfo();
  // Enabled with a chosen system on a drive that is not encrypted.
  void UpdateRenewButton();
  void OnInfoRefresh();
  void OnBtnSelectSystem();
  void OnBtnRenew();

  // In place; changes only on the UI thread.
  SelectedSystemImageInfo& GetSelectedSystem() { return choice_; }
  // The dialog's end code handled as a confirmed or dismissed choice (the click runs the dialog).
  void ApplyDialogResult(INT_PTR code, const SelectedSystemImageInfo& result);

 private:
  int32_t CatalogueTask(const std::shared_ptr<task_scheduler::Context>& context);
  // Runs the step on the UI thread and waits for it; nothing once the page is closing.
  void Deliver(const std::function<void()>& step);
  void ShowChoice();
  SOUI::SWindow* Child(const wchar_t* name) const;

  int msgHandled_ = 0;
  HWND owner_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  SOUI::STabCtrl* workTab_ = nullptr;
  SOUI::SWindow* root_ = nullptr;
  SelectedSystemImageInfo choice_;
  OnlineRenewHandler* parent_;
  std::atomic<bool> closing_{false};
  ClosingPause pause_;  // the tasks' pauses, ended when the page goes
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;
};
