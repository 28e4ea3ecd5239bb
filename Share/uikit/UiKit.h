// The product's own controls and skins, registered with the toolkit by XML name.
#pragma once
#include <windows.h>

namespace SOUI {
class SApplication;
}

namespace uikit {

// Registers every control and skin class of the UI kit with the application's factories. One
// line per class, so that kits added side by side merge without touching each other.
void RegisterUiKit(SOUI::SApplication* app);

// Adds the embedded icon font "Setup" (resource "#200" of type "RESDATA" in the program's own
// module) to the process; null when the resource is missing or cannot be added. The handle goes
// to RemoveFontMemResourceEx at shutdown.
HANDLE AddSetupFont();

}  // namespace uikit
