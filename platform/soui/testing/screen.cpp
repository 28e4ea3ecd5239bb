// The driver's screenshot of the whole virtual screen.
#include <windows.h>

#include "SDriver.h"
#include "qx/soui.h"
#include "qx/ui.h"

namespace SOUI::testing {

bool ScreenShot(const std::string& hostPng, SIZE* size) {
  qx::ui::Screen screen = qx::ui::ComposeScreen();
  if (screen.pixels.empty()) return false;
  if (!qx::soui::WritePixelsPng(screen.pixels.data(), screen.width, screen.height, hostPng)) return false;
  if (size) *size = SIZE{screen.width, screen.height};
  return true;
}

}  // namespace SOUI::testing
