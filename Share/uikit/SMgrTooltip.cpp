#include "uikit/SMgrTooltip.h"

#include "uikit/STooltipCmn.h"

namespace SOUI {

SMgrTooltip::SMgrTooltip() { tips_[0] = CreateCommonTip(); }

SMgrTooltip::~SMgrTooltip() {
  // The window deletes its object after its final message.
  if (auto* cmn = dynamic_cast<STooltipCmn*>(GetTip(0))) cmn->DestroyWindow();
  tips_.clear();
}

IToolTip* SMgrTooltip::CreateCommonTip() {
  auto* tip = new STooltipCmn;
  HWND h = tip->Create(nullptr, WS_POPUP | WS_CLIPCHILDREN | 3, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0,
                       0, 0, 0);
  if (!h) {
    delete tip;
    return nullptr;
  }
  SendMessageW(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(h), 0);
  ShowWindow(h, SW_HIDE);
  return tip;
}

IToolTip* SMgrTooltip::GetTip(DWORD key) const {
  auto it = tips_.find(key);
  return it == tips_.end() ? nullptr : it->second;
}

BOOL SMgrTooltip::PreTranslateMessage(MSG* pMsg) {
  // A copy: a tip may change the map.
  std::map<DWORD, IToolTip*> tips = tips_;
  for (auto& [key, tip] : tips)
    if (tip && tip->PreTranslateMessage(pMsg)) return TRUE;
  return FALSE;
}

void SMgrTooltip::UpdateTip(const TIPID& id, const RECT& rc, LPCWSTR pszTip, int nScale) {
  IToolTip* tip = tips_.count(id.dwHi) ? GetTip(id.dwHi) : GetTip(0);
  if (tip) tip->UpdateTip(id, rc, pszTip, nScale);
}

void SMgrTooltip::ClearTip() {
  for (auto& [key, tip] : tips_)
    if (tip) tip->ClearTip();
}

void SMgrTooltip::RelayEvent(const MSG* pMsg) {
  for (auto& [key, tip] : tips_)
    if (tip) tip->RelayEvent(pMsg);
}

IToolTip* SMgrTooltip::SetTip(DWORD key, IToolTip* pTip) {
  IToolTip* old = GetTip(key);
  tips_[key] = pTip;
  return old;
}

void SMgrTooltip::RegisterWindowTip(SWindow* pWnd, IToolTip* pTip, BOOL bRecursive) {
  if (!pWnd) return;
  if (bRecursive)
    for (SWindow* c = pWnd->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
      RegisterWindowTip(c, pTip, TRUE);
  SetTip(static_cast<DWORD>(pWnd->GetSwnd()), pTip);
}

void SMgrTooltip::RemoveTip(DWORD key) { tips_.erase(key); }

}  // namespace SOUI
