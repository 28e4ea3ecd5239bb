// The dark tool tip: centred 2 pixels above the tool's rectangle, moved by an offset per tool
// window. No product window makes one; the kit offers it.
#pragma once
#include <map>

#include "uikit/STipWnd.h"

namespace SOUI {

class STooltip : public STipWnd {
 public:
  explicit STooltip(int showDelay) : STipWnd(L"LAYOUT:XML_DLG_TOOLTIP", showDelay) {}

  // Keeps the tip with each "\n" (backslash, n) made a line break and the host of the tool's
  // window; a visible tip shows again at once. The scale is not used.
  void UpdateTip(const TIPID& id, const RECT& rc, LPCWSTR pszTip, int nScale) override;
  // An extra displacement of the tip for the tool windows of one key.
  virtual void SetTipOffset(DWORD key, int dx, int dy);

 protected:
  void ShowText() override;
  void PlaceForMouse(HWND hMsgWnd, POINT pt) override;
  // The tip's window rectangle centred on the tool and its bottom 2 pixels above it.
  RECT Place(HWND hWnd);
  BOOL OnInitDialog(HWND, LPARAM);
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

 public:
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    (void)dwMsgMapID;
    return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  }

 protected:
  HWND host_ = nullptr;
  std::map<DWORD, POINT> offsets_;
};

}  // namespace SOUI
