#include "uikit/SDlgBaseWnd.h"

#include "MainThreadTask.h"

namespace SOUI {

BOOL SDlgBaseWnd::QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_INITDIALOG:
      // Tasks posted before any dispatcher window existed are sent again.
      CMainThreadDispatcher::Instance().FlushPending();
      break;
    case WM_CREATE:
      SHostWnd::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
      ReplaceToolTip();
      return TRUE;
    case WM_DESTROY:
      RemoveToolTip();
      SHostWnd::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
      lResult = 0;
      return TRUE;
    case WM_DISPLAYCHANGE:
      OnDisplayChange(lParam);
      lResult = 0;
      return TRUE;
    case WM_COPYDATA:
    case WM_COMMAND:
    case WM_TIMER:
      if (ForwardToParts(uMsg, wParam, lParam)) return lResult = 0, TRUE;
      break;
    case WM_MAIN_THREAD_TASK:
      CMainThreadDispatcher::Instance().OnWindowMessage(hWnd, uMsg, wParam, lParam);
      lResult = 0;
      return TRUE;
    default:
      if (uMsg >= WM_USER && ForwardToParts(uMsg, wParam, lParam)) return lResult = 0, TRUE;
      break;
  }
  if (SHostWnd::QxMap_(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  if (SLayoutSize::defUnit() != SLayoutSize::dp) return FALSE;
  return ProcessDpiMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
