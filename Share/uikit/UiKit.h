// The product's controls and skins, registered with the toolkit at start-up.
#pragma once
#include "souistd.h"

// Registers every class of the UI kit with the application's factories.
void RegisterUiKit(SOUI::SApplication* app);
