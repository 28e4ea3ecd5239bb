#include "uikit/UiKit.h"

#include "SApp.h"
#include "uikit/SCaptionEx.h"
#include "uikit/SComboBoxEx.h"
#include "uikit/SCtrlEditEx.h"
#include "uikit/SCtrlIConEx.h"
#include "uikit/SCtrlPart.h"
#include "uikit/SGifPlayer.h"
#include "uikit/SImageWndEx.h"
#include "uikit/SHeaderCtrlEx.h"
#include "uikit/SListBoxEx.h"
#include "uikit/SMCListViewEx.h"
#include "uikit/SMenuExItem2.h"
#include "uikit/SMenuExRoot2.h"
#include "uikit/SMenuExSep2.h"
#include "uikit/SSkinGif.h"
#include "uikit/SStarsRating.h"
#include "uikit/STextLoadAnimateControl.h"
#include "uikit/SWkeWebkit.h"

void RegisterUiKit(SOUI::SApplication* app) {
  if (!app) return;
  app->RegisterWindowClass<SOUI::SImageWndEx>();
  app->RegisterWindowClass<SOUI::SListBoxEx>();
  app->RegisterWindowClass<SOUI::SComboBoxEx>();
  app->RegisterWindowClass<SOUI::SCtrlEditEx>();
  app->RegisterWindowClass<SOUI::STextLoadAnimateControl>();
  app->RegisterWindowClass<SOUI::SCtrlIConEx>();
  app->RegisterSkinClass<SOUI::SSkinGif>();
  app->RegisterWindowClass<SOUI::SGifPlayer>();
  app->RegisterWindowClass<SOUI::SStarsRating>();
  app->RegisterWindowClass<SOUI::SHeaderCtrlEx>();
  app->RegisterWindowClass<SOUI::SMCListViewEx>();
  app->RegisterWindowClass<SOUI::SMenuExRoot2>();
  app->RegisterWindowClass<SOUI::SMenuExItem2>();
  app->RegisterWindowClass<SOUI::SMenuExSep2>();
  app->RegisterWindowClass<SOUI::SCaptionEx>();
  app->RegisterWindowClass<SOUI::SCtrlPart>();
  app->RegisterWindowClass<SOUI::SWkeWebkit>();
}

HANDLE AddSetupFont() {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(200), L"RESDATA");
  if (!res) return nullptr;
  HGLOBAL data = LoadResource(self, res);
  DWORD size = SizeofResource(self, res);
  void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes || size == 0) return nullptr;
  DWORD fonts = 0;
  return AddFontMemResourceEx(bytes, size, nullptr, &fonts);
}
