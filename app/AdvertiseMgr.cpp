#include "AdvertiseMgr.h"

#include "WindowsUtility.h"
#include "souistd.h"

namespace {

template <typename F>
bool ResolveAdvertEntry(HMODULE module, const char* name, F* out) {
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *out != nullptr;
}

std::wstring TranslatedAdvertText(const wchar_t* text) {
  SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  return app ? app->tr(text, L"text") : text;
}

}  // namespace

AdvertiseLoad LoadAdvertiseModule(AdvertiseModule* out) {
  *out = AdvertiseModule{};
  out->module = LoadLibraryW((WinUtil::GetExeDir() + L"\\adv.dll").c_str());
  if (!out->module) return AdvertiseLoad::kNoModule;
  bool whole = ResolveAdvertEntry(out->module, "getBLLAdvertiseMgrDLL", &out->getMgr) &&
               ResolveAdvertEntry(out->module, "getBLLAdvertiseMgrDLL2", &out->getMgr2) &&
               ResolveAdvertEntry(out->module, "releaseBLLAdvertiseMgrDLL", &out->releaseMgr) &&
               ResolveAdvertEntry(out->module, "releaseBLLAdvertiseMgrDLL2", &out->releaseMgr2);
  return whole ? AdvertiseLoad::kLoaded : AdvertiseLoad::kNoEntryPoint;
}

CBLLAdvertiseMgrLoader::CBLLAdvertiseMgrLoader() {
  AdvertiseLoad result = LoadAdvertiseModule(&adv_);
  if (result == AdvertiseLoad::kLoaded) return;
  const std::wstring text =
      TranslatedAdvertText(result == AdvertiseLoad::kNoModule ? L"error:can't load adv,please reinstall"
                                                              : L"error:can't get adv function,,please reinstall");
  MessageBoxW(nullptr, text.c_str(), L"提示", MB_OK | MB_SYSTEMMODAL);
  ExitProcess(0);
}

CBLLAdvertiseMgrLoader::~CBLLAdvertiseMgrLoader() {
  if (adv_.releaseMgr) adv_.releaseMgr();
  if (adv_.module) FreeLibrary(adv_.module);
}
