#include "uikit/SMenuExRunData.h"

#include "uikit/SMenuEx2.h"

namespace SOUI {

SMenuExRunData*& SMenuExRunData::Current() {
  static SMenuExRunData* current = nullptr;
  return current;
}

SMenuEx2* SMenuExRunData::GetMenuEx(HWND hWnd) const {
  for (SMenuEx2* m : menus_)
    if (hWnd && m->m_hWnd == hWnd) return m;
  return nullptr;
}

SMenuEx2* SMenuExRunData::PopMenuEx() {
  if (menus_.empty()) return nullptr;
  SMenuEx2* last = menus_.back();
  menus_.pop_back();
  return last;
}

void SMenuExRunData::RelayMsgToTooltip(MSG* pMsg) const {
  SMenuEx2* menu = GetMenuEx(pMsg->hwnd);
  if (IToolTip* tip = menu ? menu->GetToolTip() : nullptr) tip->PreTranslateMessage(pMsg);
}

}  // namespace SOUI
