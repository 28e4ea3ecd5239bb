// The toolkit's own popup menu: one level, no submenus. A document <menu> whose attributes style
// it ("font", the colours, "itemHeight", "minWidth", "itemAlign", "itemSkin", "sepSkin") with "item" (id,
// text, enable) and "sep" children, shown at a screen point in a topmost popup that never takes
// the activation, and run by a loop of its own until an item is chosen or the menu dismissed.
#pragma once
#include <memory>

#include "SHostWnd.h"

namespace SOUI {

class SMenuEx {
 public:
  SMenuEx();
  ~SMenuEx();
  SMenuEx(const SMenuEx&) = delete;
  SMenuEx& operator=(const SMenuEx&) = delete;

  // "TYPE:NAME" of a document whose first element is <menu>; FALSE when it does not load, is no
  // menu, or the menu was loaded before.
  BOOL LoadMenu(const SStringW& strResId, HWND hParent = nullptr);
  BOOL LoadMenu(pugi::xml_node xmlMenu, HWND hParent = nullptr);
  // Shows the menu at the screen point (TPM_* alignment; moved left of or above the point when it
  // does not fit on the monitor) and runs its loop: Up/Down move over the enabled items and wrap,
  // Enter or a click chooses, Esc, Alt or a press outside the menu dismiss (0), the owner's top
  // window losing the foreground ends it without a choice (-1). With TPM_RETURNCMD answers the
  // command; otherwise sends WM_COMMAND with its low word to the owner and answers 1. -1 without
  // a loaded menu.
  int TrackPopupMenu(UINT uFlags, int x, int y, HWND hOwner, int nScale = 100);
  // Ends the running menu of this class with the command.
  static void EndMenu(int nCmdId = 0);
  HWND GetHwnd() const;

  class Wnd;

 private:
  std::unique_ptr<Wnd> wnd_;
};

}  // namespace SOUI
