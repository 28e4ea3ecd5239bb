#include "UiKit.h"

#include <windows.h>

#include "SApp.h"
#include "uikit/SCtrlIConEx.h"
#include "uikit/SGifPlayer.h"
#include "uikit/SSkinGif.h"
#include "uikit/SStarsRating.h"
#include "uikit/STextLoadAnimateControl.h"

namespace uikit {

void RegisterUiKit(SOUI::SApplication* app) {
  if (!app) return;
  app->RegisterWindowClass<SOUI::STextLoadAnimateControl>();
  app->RegisterWindowClass<SOUI::SCtrlIConEx>();
  app->RegisterSkinClass<SOUI::SSkinGif>();
  app->RegisterWindowClass<SOUI::SGifPlayer>();
  app->RegisterWindowClass<SOUI::SStarsRating>();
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

}  // namespace uikit
