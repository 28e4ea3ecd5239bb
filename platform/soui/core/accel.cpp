// Accelerator texts and the host's registrations.
#include "SAccelerator.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "qx/soui.h"

namespace SOUI {

SAccelerator::SAccelerator(UINT vKey, bool bCtrl, bool bAlt, bool bShift)
    : m_wVK(static_cast<WORD>(vKey)),
      m_wModifier(
          static_cast<WORD>((bCtrl ? HOTKEYF_CONTROL : 0) | (bAlt ? HOTKEYF_ALT : 0) | (bShift ? HOTKEYF_SHIFT : 0))) {}

SAccelerator::SAccelerator(DWORD dwAccel) : m_wVK(LOWORD(dwAccel)), m_wModifier(HIWORD(dwAccel)) {}

namespace {

UINT KeyOfName(const SStringW& name) {
  if (name.size() == 1) {
    wchar_t c = static_cast<wchar_t>(std::towupper(name[0]));
    if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) return c;
    return 0;
  }
  static const struct {
    const wchar_t* name;
    UINT vk;
  } kNames[] = {{L"esc", VK_ESCAPE},   {L"enter", VK_RETURN}, {L"tab", VK_TAB}, {L"space", VK_SPACE},
                {L"del", VK_DELETE},   {L"left", VK_LEFT},    {L"up", VK_UP},   {L"right", VK_RIGHT},
                {L"down", VK_DOWN},    {L"home", VK_HOME},    {L"end", VK_END}, {L"pageup", VK_PRIOR},
                {L"pagedown", VK_NEXT}};
  for (const auto& n : kNames)
    if (SAttr::NameIs(name, n.name)) return n.vk;
  if ((name[0] == L'f' || name[0] == L'F') && name.size() <= 3) {
    int n = 0;
    for (size_t i = 1; i < name.size(); ++i) {
      if (name[i] < L'0' || name[i] > L'9') return 0;
      n = n * 10 + (name[i] - L'0');
    }
    if (n >= 1 && n <= 12 && name[1] != L'0') return VK_F1 + n - 1;
  }
  return 0;
}

}  // namespace

DWORD SAccelerator::TranslateAccelKey(LPCWSTR pszKeyName) {
  if (!pszKeyName) return 0;
  std::vector<SStringW> parts = SAttr::Split(pszKeyName, L'+');
  bool ctrl = false, alt = false, shift = false;
  UINT vk = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    SStringW part = SAttr::Trim(parts[i]);
    if (i + 1 < parts.size()) {
      bool* flag = SAttr::NameIs(part, L"ctrl")    ? &ctrl
                   : SAttr::NameIs(part, L"alt")   ? &alt
                   : SAttr::NameIs(part, L"shift") ? &shift
                                                   : nullptr;
      if (!flag || *flag) return 0;
      *flag = true;
    } else {
      vk = KeyOfName(part);
    }
  }
  return vk ? SAccelerator(vk, ctrl, alt, shift).GetAcc() : 0;
}

void SAcceleratorMgr::RegisterAccelerator(const SAccelerator& accelerator, IAcceleratorTarget* target) {
  if (!target || !accelerator.GetKey()) return;
  std::pair<DWORD, IAcceleratorTarget*> entry{accelerator.GetAcc(), target};
  if (std::find(m_entries.begin(), m_entries.end(), entry) == m_entries.end()) m_entries.push_back(entry);
}

void SAcceleratorMgr::UnregisterAccelerator(const SAccelerator& accelerator, IAcceleratorTarget* target) {
  internal::EraseFirst(m_entries, std::make_pair(accelerator.GetAcc(), target));
}

void SAcceleratorMgr::UnregisterAccelerators(IAcceleratorTarget* target) {
  m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.second == target; }),
                  m_entries.end());
}

bool SAcceleratorMgr::ProcessAccelerator(const SAccelerator& accelerator) {
  // A copy: a target may unregister itself or others.
  std::vector<std::pair<DWORD, IAcceleratorTarget*>> entries = m_entries;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->first != accelerator.GetAcc()) continue;
    bool live = std::find(m_entries.begin(), m_entries.end(), *it) != m_entries.end();
    if (live && it->second->OnAcceleratorPressed(accelerator)) return true;
  }
  return false;
}

}  // namespace SOUI
