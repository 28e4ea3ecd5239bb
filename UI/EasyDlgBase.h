// The base of the simple dialogs: it owns one CommonDialog whose callables call its virtual
// operations, so a concrete dialog names its layout and overrides what it needs.
#pragma once
#include "CommonDialog.h"

class EasyDlgBase {
 public:
  explicit EasyDlgBase(LPCWSTR layout);
  virtual ~EasyDlgBase() = default;
  EasyDlgBase(const EasyDlgBase&) = delete;
  EasyDlgBase& operator=(const EasyDlgBase&) = delete;

  // The dialog's widgets exist; a non-zero result stops WM_INITDIALOG there.
  virtual int OnInitDialog(SOUI::SDlgBase* dialog, HWND wnd, LPARAM param) = 0;
  // Before a button ends the dialog; btn_close ends it whatever this returns.
  virtual int OnClose() = 0;
  virtual void OnDestroy() {}
  // 0 keeps the dialog open.
  virtual int OnConfirm() = 0;
  virtual int OnCancel() = 0;
  // Before the dialog's widgets exist.
  virtual LRESULT OnCreate(CREATESTRUCTW* cs) {
    (void)cs;
    return 0;
  }
  virtual void OnTimer(UINT_PTR id) { (void)id; }
  // 1 confirm, 2 cancel, 8 close, a code of EndDialog, 100 from the owner stack, 0 without a window.
  virtual INT_PTR DoModal(HWND owner);

  CommonDialog* GetDialog() { return &m_dialog; }
  // From any thread; returns once the callable ran on the dialog's thread.
  void RunOnUiThread(const std::function<void()>& callable) { m_dialog.PostCallback(callable); }
  void PostToUiThread(const std::string& text, const std::function<void(std::string)>& callable) {
    m_dialog.PostTextCallback(text, callable);
  }

 private:
  CommonDialog m_dialog;
};
