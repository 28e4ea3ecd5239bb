#include "UiKit.h"

#include "SComboBoxEx.h"
#include "SListBoxEx.h"

void RegisterUiKit(SOUI::SApplication* app) {
  if (!app) return;
  app->RegisterWindowClass<SOUI::SListBoxEx>();
  app->RegisterWindowClass<SOUI::SComboBoxEx>();
}
