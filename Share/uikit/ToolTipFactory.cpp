#include "uikit/ToolTipFactory.h"

#include "uikit/SMgrTooltip.h"
#include "uikit/STooltipCmn.h"

SOUI::IToolTip* ToolTipFactory::CreateToolTip(HWND hHost) {
  wchar_t text[261] = {};
  GetWindowTextW(hHost, text, 261);
  if (wcscmp(text, SOUI::STooltipCmn::kTitle) == 0) return nullptr;
  return new SOUI::SMgrTooltip;
}

void ToolTipFactory::DestroyToolTip(SOUI::IToolTip* pToolTip) { delete dynamic_cast<SOUI::SMgrTooltip*>(pToolTip); }
