// The product's own controls and skins, registered with the toolkit by their XML names.
#pragma once
#include <windows.h>

namespace SOUI {
class SApplication;
}

// Each class of the UI kit, one line each; call once after the application object is made and
// before the UI definition is read. The number of classes registered.
int RegisterUiKit(SOUI::SApplication* app);

// Adds the embedded icon font "Setup" (resource "#200" of type "RESDATA" in the program's own
// module) to the process; null when the resource is missing or cannot be added. The handle goes
// to RemoveFontMemResourceEx at shutdown.
HANDLE AddSetupFont();
