// The reminder at every ordinary start: security software may block what a reinstall changes.
#pragma once
#include "EasyDlgBase.h"

class WelcomeDlg : public EasyDlgBase {
 public:
  WelcomeDlg();
  ~WelcomeDlg() override;

  int OnInitDialog(SOUI::SDlgBase* dialog, HWND wnd, LPARAM param) override {
    (void)dialog, (void)wnd, (void)param;
    return 0;
  }
  int OnClose() override { return 0; }
  int OnConfirm() override { return 1; }
  int OnCancel() override { return 1; }
  // 1 "好的", 8 the close button.
  INT_PTR DoModal(HWND owner) override { return EasyDlgBase::DoModal(owner); }
};
