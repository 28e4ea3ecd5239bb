// The driver's keys.
#include <windows.h>

#include <iterator>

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
  for (auto m = std::rbegin(kMods); m != std::rend(kMods); ++m)
    if (mods & m->flag) qx::soui::KeyUp(m->vk);
}

void Type(const SStringW& text) { qx::soui::Type(text); }

}  // namespace SOUI::testing
