// What all menu windows of one running popup menu share: the open windows in showing order, the
// exit flag and command, the owner and the scale. One per process while a menu runs.
#pragma once
#include <vector>

#include "souistd.h"

namespace SOUI {

class SMenuEx2;

class SMenuExRunData : public TObjRefImpl<IObjRef> {
 public:
  SMenuExRunData(HWND hOwner, int nScale) : owner_(hOwner), scale_(nScale) {}
  // The running menu's data; null when no menu runs.
  static SMenuExRunData*& Current();

  BOOL IsMenuWnd(HWND hWnd) const { return GetMenuEx(hWnd) != nullptr; }
  SMenuEx2* GetMenuEx(HWND hWnd) const;
  void PushMenuEx(SMenuEx2* pMenu) { menus_.push_back(pMenu); }
  // The deepest open menu leaves the list; null when it is empty.
  SMenuEx2* PopMenuEx();
  SMenuEx2* GetLastMenuEx() const { return menus_.empty() ? nullptr : menus_.back(); }
  void ExitMenu(int nCmdId) {
    exit_ = TRUE;
    cmd_ = nCmdId;
  }
  BOOL IsExit() const { return exit_; }
  int GetCmdID() const { return cmd_; }
  HWND GetOwner() const { return owner_; }
  int GetScale() const { return scale_; }
  // The tool tip of the open menu window the message is for sees it, so hover tips work.
  void RelayMsgToTooltip(MSG* pMsg) const;

 private:
  std::vector<SMenuEx2*> menus_;
  BOOL exit_ = FALSE;
  int cmd_ = -1;
  HWND owner_;
  int scale_;
};

}  // namespace SOUI
