// The driver's keys.
#include <windows.h>

#include <iterator>

#include "SDriver.h"
#include "qx/soui.h"

namespace SOUI::testing {

namespace {
// Through the display when there is one, else the synthetic keyboard.
void Press(UINT vk, bool down) {
  if (qx::soui::XKey(vk, down)) return;
  down ? qx::soui::KeyDown(vk) : qx::soui::KeyUp(vk);
}
}  // namespace

void Key(UINT vk, UINT mods) {
  const struct {
    UINT flag, vk;
  } kMods[] = {{HOTKEYF_CONTROL, VK_CONTROL}, {HOTKEYF_ALT, VK_MENU}, {HOTKEYF_SHIFT, VK_SHIFT}};
  for (const auto& m : kMods)
    if (mods & m.flag) Press(m.vk, true);
  Press(vk, true);
  Press(vk, false);
  for (auto m = std::rbegin(kMods); m != std::rend(kMods); ++m)
    if (mods & m->flag) Press(m->vk, false);
}

void Type(const SStringW& text) {
  if (!qx::soui::XType(text)) qx::soui::Type(text);
}

}  // namespace SOUI::testing
