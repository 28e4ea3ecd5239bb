// The driver's keys.
#include <windows.h>

#include "SDriver.h"
#include "qx/soui.h"

namespace SOUI::testing {

void Key(UINT vk, UINT mods) {
  const struct {
    UINT flag, vk;
  } kMods[] = {{HOTKEYF_CONTROL, VK_CONTROL}, {HOTKEYF_ALT, VK_MENU}, {HOTKEYF_SHIFT, VK_SHIFT}};
  for (const auto& m : kMods)
    if (mods & m.flag) qx::soui::KeyDown(m.vk);
  qx::soui::KeyDown(vk);
  qx::soui::KeyUp(vk);
  for (int i = 2; i >= 0; --i)
    if (mods & kMods[i].flag) qx::soui::KeyUp(kMods[i].vk);
}

void Type(const SStringW& text) { qx::soui::Type(text); }

}  // namespace SOUI::testing
