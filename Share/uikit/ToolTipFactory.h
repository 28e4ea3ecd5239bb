// The tool-tip factory start-up gives the toolkit: an SMgrTooltip per host, none for the tip
// windows themselves.
#pragma once
#include "SHostWnd.h"

class ToolTipFactory : public SOUI::TObjRefImpl<SOUI::IToolTipFactory> {
 public:
  // Null for a window whose text is "template_stooltipcmn".
  SOUI::IToolTip* CreateToolTip(HWND hHost) override;
  // Deletes only its own kind; any other tool tip is left alone.
  void DestroyToolTip(SOUI::IToolTip* pToolTip) override;
};
