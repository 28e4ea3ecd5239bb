#include "UiKit.h"

#include "SCtrlEditEx.h"

void RegisterUiKit(SOUI::SApplication* app) { app->RegisterWindowClass<SOUI::SCtrlEditEx>(); }
