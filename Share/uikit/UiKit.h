// The UI kit's window classes, registered with the application's object factory.
#pragma once
#include "souistd.h"

// One line per class; start-up calls it once after making the application object.
void RegisterUiKit(SOUI::SApplication* app);
