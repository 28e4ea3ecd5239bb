// The online reinstall's last page (work page 3): the system about to be installed, restart now
// or later. The boot entry is made before this page shows, so either button leads into the PE at
// the next start.
#pragma once
#include "SWnd.h"
#include "SCtrls.h"

class OnlineRenewHandler;

class OnlineRenewStartRenewHandler {
 public:
  explicit OnlineRenewStartRenewHandler(OnlineRenewHandler* owner) : owner_(owner) {}
  virtual ~OnlineRenewStartRenewHandler() = default;
  OnlineRenewStartRenewHandler(const OnlineRenewStartRenewHandler&) = delete;
  OnlineRenewStartRenewHandler& operator=(const OnlineRenewStartRenewHandler&) = delete;

  // The two buttons, from inside the bound page only.
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt);
  // Timer messages pass on to the next page.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  void OnInitPage(SOUI::SWindow* root);
  bool OnWorkTabChanged(SOUI::EventArgs* pEvt);
  // Fills the system line and sends the step's statistics event (on every visit).
  void OnStart();
  // Shutdown privilege, the log flushed, 3 s on the clock, then the system's shutdown restarts
  // the machine; a refused privilege does nothing.
  void OnBtnRestartImmediately();
  // The program ends in its normal order; the next start goes into the PE.
  void OnBtnRestartLate();
  // The program ends while this page shows: nothing is pending here.
  void OnAppQuit() {}

 private:
  void OnTimer(UINT_PTR id);

  int msgHandled_ = 0;
  SOUI::SWindow* host_ = nullptr;  // the main window's root
  SOUI::SWindow* page_ = nullptr;
  SOUI::STabCtrl* workTab_ = nullptr;
  OnlineRenewHandler* owner_;
};
