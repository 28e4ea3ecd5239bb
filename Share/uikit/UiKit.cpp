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

namespace {

template <class T>
int KitWindow(SOUI::SApplication* app) {
  app->RegisterWindowClass<T>();
  return 1;
}

template <class T>
int KitSkin(SOUI::SApplication* app) {
  app->RegisterSkinClass<T>();
  return 1;
}

}  // namespace

int RegisterUiKit(SOUI::SApplication* app) {
  if (!app) return 0;
  int n = 0;
  n += KitWindow<SOUI::SImageWndEx>(app);
  n += KitWindow<SOUI::SListBoxEx>(app);
  n += KitWindow<SOUI::SComboBoxEx>(app);
  n += KitWindow<SOUI::SCtrlEditEx>(app);
  n += KitWindow<SOUI::STextLoadAnimateControl>(app);
  n += KitWindow<SOUI::SCtrlIConEx>(app);
  n += KitSkin<SOUI::SSkinGif>(app);
  n += KitWindow<SOUI::SGifPlayer>(app);
  n += KitWindow<SOUI::SStarsRating>(app);
  n += KitWindow<SOUI::SHeaderCtrlEx>(app);
  n += KitWindow<SOUI::SMCListViewEx>(app);
  n += KitWindow<SOUI::SMenuExRoot2>(app);
  n += KitWindow<SOUI::SMenuExItem2>(app);
  n += KitWindow<SOUI::SMenuExSep2>(app);
  n += KitWindow<SOUI::SCaptionEx>(app);
  n += KitWindow<SOUI::SCtrlPart>(app);
  n += KitWindow<SOUI::SWkeWebkit>(app);
  return n;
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
