#include "uikit/SDropDownWndEx_ComboBox.h"

#include "uikit/SMgrTooltip.h"

namespace SOUI {

BOOL SDropDownWndEx_ComboBox::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                                   DWORD dwMsgMapID) {
  if (uMsg == WM_DESTROY) DropOwnTip();
  BOOL handled = SDropDownWnd_ComboBox::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
  if (uMsg == WM_CREATE) SwapInOwnTip();
  return handled;
}

void SDropDownWndEx_ComboBox::SwapInOwnTip() {
  if (!m_bCustomTip) return;
  if (IToolTip* given = GetToolTip()) {
    SetToolTip(nullptr);
    if (m_tipFactory) m_tipFactory->DestroyToolTip(given);
  }
  SetToolTip(new SMgrTooltip);
}

void SDropDownWndEx_ComboBox::DropOwnTip() {
  auto* own = dynamic_cast<SMgrTooltip*>(GetToolTip());
  if (!m_bCustomTip || !own) return;
  SetToolTip(nullptr);
  delete own;
}

}  // namespace SOUI
