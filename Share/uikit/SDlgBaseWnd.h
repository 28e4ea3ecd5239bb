// The base of the product's non-modal windows (the main window, the mask, the tool-tip windows):
// theme styles, part windows, the product's tool tip, display-change growth, the UI-thread
// dispatcher's task message and DPI scaling.
#pragma once
#include "uikit/SDlgHostBase.h"
#include "uikit/SDpiHandler.h"

namespace SOUI {

class SDlgBaseWnd : public SDlgHostBase<SHostWnd>, public SDpiHandler<SDlgBaseWnd> {
 public:
  explicit SDlgBaseWnd(LPCWSTR pszResName = nullptr) : SDlgHostBase<SHostWnd>(pszResName) {}

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    (void)dwMsgMapID;
    return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  }
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
};

}  // namespace SOUI
