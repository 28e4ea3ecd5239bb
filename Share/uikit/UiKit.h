// The product's own controls and skins, registered with the toolkit by their XML names.
#pragma once

namespace SOUI {
class SApplication;
}

// Each class of the UI kit, one line each; call once after the application object is made.
void RegisterUiKit(SOUI::SApplication* app);
