// An edit with an editing state: editing while it has the focus, shown by the check state and
// told by SEvtEditStateChanged; an accelerator or a click outside ends it.
#pragma once
#include "SHostWnd.h"
#include "souistd.h"

namespace SOUI {

enum { EVT_EDIT_STATECHANGED = 10000011 };

class SEvtEditStateChanged : public TplEventArgs<SEvtEditStateChanged> {
 public:
  enum { EventID = EVT_EDIT_STATECHANGED };
  static LPCWSTR GetEventName() { return L"on_richedit_edit_end"; }
  using TplEventArgs::TplEventArgs;
  bool bEditing = false;  // the new state
};

// "edit2": "accel" (the key that ends editing), "align" (text and cue text), "colorTextDisable".
class SCtrlEditEx : public SEdit, public IAcceleratorTarget, public IMessageFilter {
 public:
  SOUI_CLASS_NAME(SCtrlEditEx, SEdit, L"edit2")
 public:
  SCtrlEditEx();
  ~SCtrlEditEx() override;

  bool IsEditing() const { return editing_; }
  void SetEditing(bool editing);

  // Ends editing; the key counts as handled either way.
  bool OnAcceleratorPressed(const SAccelerator& accelerator) override;
  // A left press outside the control ends editing; nothing is swallowed.
  BOOL PreTranslateMessage(MSG* pMsg) override;

  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
  // While disabled the cue text is drawn at 0.7 of its alpha.
  void OnPaint(IRenderTarget* pRT) override;

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  void RegisterAccel(bool on);
  void RegisterFilter(bool on);
  SMessageLoop* Loop() const;

  bool editing_ = false;
  DWORD accel_ = 0;
  bool filtering_ = false;
};

}  // namespace SOUI
