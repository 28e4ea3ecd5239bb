#include "SDlgErrorNetwork.h"

namespace SOUI {

BOOL SDlgErrorNetwork::_HandleEvent(EventArgs* pEvt) {
  if (pEvt->GetID() != EVT_CMD || !pEvt->nameFrom || SStringW(pEvt->nameFrom) != L"btn_close")
    return SDlgBase::_HandleEvent(pEvt);
  EndDialog(8);
  return TRUE;
}

BOOL SDlgErrorNetwork::QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg != WM_INITDIALOG) return SDlgBase::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  lResult = OnInitDialog(reinterpret_cast<HWND>(wParam), lParam);
  // The base does not see the message; the window still takes its monitor's scale.
  if (SLayoutSize::defUnit() == SLayoutSize::dp) ProcessDpiMessage(uMsg, wParam, lParam, lResult);
  return TRUE;
}

LRESULT SDlgErrorNetwork::OnInitDialog(HWND, LPARAM) { return 0; }

}  // namespace SOUI
