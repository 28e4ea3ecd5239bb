#include "SCtrlEditEx.h"

namespace SOUI {

SCtrlEditEx::SCtrlEditEx() { m_evtSet.addEvent(SEvtEditStateChanged::EventID, SEvtEditStateChanged::GetEventName()); }

SCtrlEditEx::~SCtrlEditEx() { RegisterFilter(false); }

SMessageLoop* SCtrlEditEx::Loop() const {
  auto* host = dynamic_cast<SHostWnd*>(GetContainer());
  return host ? host->GetMsgLoop() : GetAppMsgLoop();
}

void SCtrlEditEx::RegisterAccel(bool on) {
  IAcceleratorMgr* mgr = GetContainer() ? GetContainer()->GetAcceleratorMgr() : nullptr;
  if (!mgr || !accel_) return;
  if (on)
    mgr->RegisterAccelerator(SAccelerator(accel_), this);
  else
    mgr->UnregisterAccelerator(SAccelerator(accel_), this);
}

void SCtrlEditEx::RegisterFilter(bool on) {
  SMessageLoop* loop = on || filtering_ ? Loop() : nullptr;
  if (!loop || filtering_ == on) return;
  on ? loop->AddMessageFilter(this) : loop->RemoveMessageFilter(this);
  filtering_ = on;
}

void SCtrlEditEx::SetEditing(bool editing) {
  editing_ = editing;
  ModifyState(editing ? WndState_Check : 0, editing ? 0 : WndState_Check, TRUE);
  RegisterFilter(editing);
  SEvtEditStateChanged evt(this);
  evt.bEditing = editing;
  FireEvent(evt);
  RegisterAccel(editing);
}

bool SCtrlEditEx::OnAcceleratorPressed(const SAccelerator&) {
  if (editing_) KillFocus();
  return true;
}

BOOL SCtrlEditEx::PreTranslateMessage(MSG* pMsg) {
  HWND host = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
  if (pMsg->message != WM_LBUTTONDOWN || !host) return FALSE;
  POINT pt{(short)LOWORD(pMsg->lParam), (short)HIWORD(pMsg->lParam)};
  ClientToScreen(pMsg->hwnd, &pt);
  RECT rc = GetWindowRect();
  POINT corners[2] = {{rc.left, rc.top}, {rc.right, rc.bottom}};
  ClientToScreen(host, &corners[0]);
  ClientToScreen(host, &corners[1]);
  RECT screen{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  const bool inside = pt.x >= screen.left && pt.x < screen.right && pt.y >= screen.top && pt.y < screen.bottom;
  if (!inside) KillFocus();
  return FALSE;
}

HRESULT SCtrlEditEx::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (SAttr::NameIs(name, L"accel")) {
    RegisterAccel(false);
    accel_ = SAccelerator::TranslateAccelKey(value.c_str());
    if (editing_) RegisterAccel(true);
    return S_FALSE;
  }
  if (SAttr::NameIs(name, L"colorTextDisable")) {
    COLORREF cr;
    if (!SAttr::Color(value, &cr)) return E_INVALIDARG;
    m_style.m_crText[3] = cr;
    if (!bLoading) Invalidate();
    return S_OK;
  }
  return SEdit::SetAttribute(name, value, bLoading);
}

void SCtrlEditEx::OnPaint(IRenderTarget* pRT) {
  if (!IsDisabled(TRUE)) return SEdit::OnPaint(pRT);
  const COLORREF cue = m_crCue;
  const BYTE alpha = static_cast<BYTE>(GetAValue(cue) * 0.7);
  m_crCue = (cue & 0x00FFFFFF) | (static_cast<COLORREF>(alpha) << 24);
  SEdit::OnPaint(pRT);
  m_crCue = cue;
}

BOOL SCtrlEditEx::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      BOOL handled = SEdit::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
      SetEditing(uMsg == WM_SETFOCUS);
      return handled;
    }
    case WM_ENABLE: {
      COLORREF normal = m_style.m_crText[0], disabled = m_style.m_crText[3];
      SetDefaultTextColor(wParam || disabled == CR_INVALID ? normal : disabled);
      break;
    }
    case WM_DESTROY:
      RegisterFilter(false);
      break;
  }
  return SEdit::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
