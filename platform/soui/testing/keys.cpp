// The driver's keys.
#include <windows.h>

#include <iterator>
#include <utility>
#include <vector>

#include "SDriver.h"
#include "qx/soui.h"

namespace SOUI::testing {

void Key(UINT vk, UINT mods) {
  const struct {
    UINT flag, vk;
  } kMods[] = {{HOTKEYF_CONTROL, VK_CONTROL}, {HOTKEYF_ALT, VK_MENU}, {HOTKEYF_SHIFT, VK_SHIFT}};
  std::vector<std::pair<UINT, bool>> strokes;
  for (const auto& m : kMods)
    if (mods & m.flag) strokes.emplace_back(m.vk, true);
  strokes.emplace_back(vk, true);
  strokes.emplace_back(vk, false);
  for (auto m = std::rbegin(kMods); m != std::rend(kMods); ++m)
    if (mods & m->flag) strokes.emplace_back(m->vk, false);
  // Through the display when there is one, else the synthetic keyboard.
  if (qx::soui::XKeys(strokes)) return;
  for (const auto& [key, down] : strokes) down ? qx::soui::KeyDown(key) : qx::soui::KeyUp(key);
}

void Type(const SStringW& text) {
  if (!qx::soui::XType(text)) qx::soui::Type(text);
}

}  // namespace SOUI::testing
