#include "uikit/UiKit.h"

#include "SApp.h"
#include "uikit/SComboBoxEx.h"
#include "uikit/SCtrlEditEx.h"
#include "uikit/SImageWndEx.h"
#include "uikit/SListBoxEx.h"

void RegisterUiKit(SOUI::SApplication* app) {
  if (!app) return;
  app->RegisterWindowClass<SOUI::SImageWndEx>();
  app->RegisterWindowClass<SOUI::SListBoxEx>();
  app->RegisterWindowClass<SOUI::SComboBoxEx>();
  app->RegisterWindowClass<SOUI::SCtrlEditEx>();
}
