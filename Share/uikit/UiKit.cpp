#include "uikit/UiKit.h"

#include "SApp.h"
#include "uikit/SImageWndEx.h"

void RegisterUiKit(SOUI::SApplication* app) {
  if (!app) return;
  app->RegisterWindowClass<SOUI::SImageWndEx>();
}
