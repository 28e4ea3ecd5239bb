// The notice that the new system has no network adapter: its driver did not install, and a QR
// code leads to the fix. Everything it shows is its layout's.
#pragma once
#include "uikit/SDlgBase.h"

namespace SOUI {

class SDlgErrorNetwork : public SDlgBase {
 public:
  SDlgErrorNetwork() : SDlgBase(L"LAYOUT:XML_DLG_ERROR_NETWORK") {}

  // btn_close ends the dialog with 8.
  BOOL _HandleEvent(EventArgs* pEvt) override;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    (void)dwMsgMapID;
    return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  }
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

 protected:
  // Nothing to prepare; the base does not see WM_INITDIALOG.
  LRESULT OnInitDialog(HWND wnd, LPARAM param);
};

}  // namespace SOUI
