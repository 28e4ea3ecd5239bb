// The product combo box's drop-down window: its list's tips go through the product's own tool
// tip instead of whatever the application's factory gave the window.
#pragma once
#include "souistd.h"

namespace SOUI {

class SDropDownWndEx_ComboBox : public SDropDownWnd_ComboBox {
 public:
  explicit SDropDownWndEx_ComboBox(SComboBase* pOwner) : SDropDownWnd_ComboBox(pOwner) {}
  bool UsesCustomToolTip() const { return m_bCustomTip; }

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

 protected:
  // After the window's own creation: the factory's tip goes back to it, an SMgrTooltip takes its place.
  void SwapInOwnTip();
  // Before the window's own destruction: the SMgrTooltip goes, so the factory never sees it.
  void DropOwnTip();

  bool m_bCustomTip = true;
};

}  // namespace SOUI
