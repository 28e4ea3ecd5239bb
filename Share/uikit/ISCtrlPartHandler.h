// The handler a part control hands its messages to. The handler marks a message as its own with
// GetPart()->SetMsgHandled(TRUE); otherwise the part's caption handling sees it too.
#pragma once
#include "SHostWnd.h"

namespace SOUI {

class SCtrlPart;

class ISCtrlPartHandler {
 public:
  // Neither is owned.
  ISCtrlPartHandler(SHostWnd* host, SCtrlPart* part) : host_(host), part_(part) {}
  SHostWnd* GetHost() const { return host_; }
  SCtrlPart* GetPart() const { return part_; }

  // Once, when the handler is set.
  virtual void OnInitPart() = 0;
  virtual void OnPartCommand(UINT code, int id, LPARAM lParam) = 0;
  // Every message from 1024 up.
  virtual LRESULT OnPartMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) = 0;
  virtual void OnPartCopyData(WPARAM wParam, LPARAM lParam) = 0;
  // Left unhandled unless a handler takes it.
  virtual void OnPartTimer(UINT_PTR id) { (void)id; }

 protected:
  // Handlers are deleted through their own types.
  ~ISCtrlPartHandler() = default;

 private:
  SHostWnd* host_;
  SCtrlPart* part_;
};

}  // namespace SOUI
