// The common tool tip of every host: a small framed text 24 pixels below the mouse, kept inside
// the monitor's work area on the right and at the bottom.
#pragma once
#include "uikit/STipWnd.h"

namespace SOUI {

class STooltipCmn : public STipWnd {
 public:
  // The title of its layout and its window text: the factory gives such a window no tool tip.
  static constexpr const wchar_t* kTitle = L"template_stooltipcmn";

  STooltipCmn() : STipWnd(L"LAYOUTGLOBAL:dlg_tooltip", 300) {}

  // Keeps the tip; a visible tip shows the new text at once. The scale is not used.
  void UpdateTip(const TIPID& id, const RECT& rc, LPCWSTR pszTip, int nScale) override;

 protected:
  void ShowText() override;
  void PlaceForMouse(HWND hMsgWnd, POINT pt) override;
  BOOL OnInitDialog(HWND, LPARAM);
  int OnCreate(LPVOID);
  void OnClose() {}

  BEGIN_MSG_MAP_EX(STooltipCmn)
  MSG_WM_TIMER(OnTipTimer)
  MSG_WM_INITDIALOG(OnInitDialog)
  MSG_WM_CREATE(OnCreate)
  MSG_WM_CLOSE(OnClose)
  CHAIN_MSG_MAP(SDlgBaseWnd)
  END_MSG_MAP()
};

}  // namespace SOUI
