// Scaling of a host to the DPI of its monitor: at WM_INITDIALOG and on WM_DPICHANGED. The bases
// consult it only when the kit's default layout unit is dp.
#pragma once

#include <windows.h>

#include <algorithm>

#include "SHostWnd.h"

namespace SOUI {

// The kit's scale list: a percentage snapped down to 100, 125, ... 300.
int SnapScale(int percent);
// The DPI of the window's monitor as a percentage of 96.
int WindowScale(HWND hWnd);

template <class T>
class SDpiHandler {
 public:
  virtual ~SDpiHandler() = default;

  // A new scale: the tree takes it and the window its size at it, at the rectangle's corner.
  virtual void ApplyScale(WORD scale, const RECT& rc) {
    T* host = static_cast<T*>(this);
    int old = host->GetScale();
    if (scale == old || old <= 0) return;
    RECT cur{};
    ::GetWindowRect(host->m_hWnd, &cur);
    float ratio = static_cast<float>(scale) / static_cast<float>(old);
    int cx = static_cast<int>(static_cast<float>(cur.right - cur.left) * ratio);
    int cy = static_cast<int>(static_cast<float>(cur.bottom - cur.top) * ratio);
    host->SSendMessage(UM_SETSCALE, scale);
    SIZE min = host->GetHostAttr().GetMinSize(scale);
    SetWindowPos(host->m_hWnd, nullptr, rc.left, rc.top, std::max(cx, static_cast<int>(min.cx)),
                 std::max(cy, static_cast<int>(min.cy)), SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void OnDpiChanged(WPARAM wParam, LPARAM lParam) {
    ApplyScale(static_cast<WORD>(SnapScale(HIWORD(wParam) * 100 / 96)), *reinterpret_cast<const RECT*>(lParam));
  }

 protected:
  BOOL ProcessDpiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (uMsg == WM_INITDIALOG) {
      lResult = 0;
      ScaleAtInit();
      return FALSE;  // goes on
    }
    if (uMsg != WM_DPICHANGED) return FALSE;
    OnDpiChanged(wParam, lParam);
    lResult = 0;
    return TRUE;
  }

 private:
  // The window's size at its monitor's scale, about the same centre.
  void ScaleAtInit() {
    T* host = static_cast<T*>(this);
    int scale = SnapScale(WindowScale(host->m_hWnd));
    RECT rc{};
    ::GetWindowRect(host->m_hWnd, &rc);
    int cx = (rc.right - rc.left) * scale / 100, cy = (rc.bottom - rc.top) * scale / 100;
    int mx = (rc.left + rc.right) / 2, my = (rc.top + rc.bottom) / 2;
    ApplyScale(static_cast<WORD>(scale), RECT{mx - cx / 2, my - cy / 2, mx - cx / 2 + cx, my - cy / 2 + cy});
  }
};

}  // namespace SOUI
