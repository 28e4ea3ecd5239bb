#include "ThemeRes.h"

#include "DlgOwnerStack.h"
#include "R.h"
#include "uikit/SDlgBase.h"

using namespace SOUI;

namespace {

bool SplitAddress(const std::wstring& address, std::wstring* type, std::wstring* name) {
  size_t colon = address.find(L':');
  if (colon == std::wstring::npos) return false;
  *type = address.substr(0, colon);
  *name = address.substr(colon + 1);
  return true;
}

// The module file name (at most MAX_PATH characters).
std::wstring ReadModulePath() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n < MAX_PATH ? n : MAX_PATH);
}

CAutoRefPtr<IResProvider> NewProvider(int type, HMODULE module) {
  CAutoRefPtr<IResProvider> provider;
  if (!CreateResProvider(static_cast<BUILTIN_RESTYPE>(type), reinterpret_cast<IObjRef**>(&provider)) || !provider)
    return nullptr;
  provider->Init(reinterpret_cast<WPARAM>(module), 0);
  return provider;
}

}  // namespace

bool ThemeResSlot::Load(HMODULE module, const std::wstring& address, int providerType) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app) return false;
  if (!provider_) {
    provider_ = NewProvider(providerType, module);
    if (!provider_) return false;
    app->AddResProvider(provider_, nullptr);
  }
  provider_->Init(reinterpret_cast<WPARAM>(module), 0);
  std::wstring type, name;
  pugi::xml_document doc;
  if (!SplitAddress(address, &type, &name) || !app->LoadXmlDocument(doc, type.c_str(), name.c_str())) return false;
  HandOver(doc);
  return true;
}

void ThemeResSlot::HandOver(pugi::xml_node root) const {
  SUiDef& def = SUiDef::getSingleton();
  switch (kind_) {
    case ThemeResKind::Style:
      def.GetStylePool()->Init(root.child("style"));
      break;
    case ThemeResKind::ThemeStyle:
      SDlgBase::LoadThemeStyle(root.child("themeStyle"), UiStyleNames::GetFirst().c_str(), nullptr);
      break;
    case ThemeResKind::Skin:
      def.GetSkinPool()->LoadSkins(root.child("skin"));
      break;
    case ThemeResKind::Color:
      def.LoadColors(root.child("color"));
      break;
    case ThemeResKind::String:
      def.LoadStrings(root.child("string"));
      break;
  }
}

void ThemeResSlots::Release() {
  for (std::shared_ptr<ThemeResSlot>* slot : {&skin, &style, &string, &color, &themeStyle}) slot->reset();
}

void LoadGlobalTheme(ThemeResSlots* slots, HMODULE module) {
  slots->skin = std::make_shared<ThemeResSlot>(ThemeResKind::Skin);
  slots->style = std::make_shared<ThemeResSlot>(ThemeResKind::Style);
  slots->color = std::make_shared<ThemeResSlot>(ThemeResKind::Color);
  slots->themeStyle = std::make_shared<ThemeResSlot>(ThemeResKind::ThemeStyle);
  // Each part on its own: a missing one leaves the others.
  slots->skin->Load(module, R.uidefglobal.global_skin, RES_PE);
  slots->style->Load(module, R.uidefglobal.global_style, RES_PE);
  slots->color->Load(module, R.uidefglobal.global_color, RES_PE);
  slots->themeStyle->Load(module, R.uidefglobal.global_theme_style, RES_PE);
}

ITranslatorMgr* CreateTranslatorManager() {
  ITranslatorMgr* mgr = nullptr;
  if (!CreateTranslatorMgr(reinterpret_cast<IObjRef**>(&mgr))) return nullptr;
  return mgr;
}

bool SetUpToolkitResources(SApplication* app, HMODULE module, ThemeResSlots* slots) {
  CAutoRefPtr<IResProvider> system = NewProvider(RES_PE, module);
  bool ok = system && app->LoadSystemNamedResource(system) > 0;
  CAutoRefPtr<IResProvider> program = NewProvider(RES_PE, module);
  ok = app->SetNamedID(WidgetNameIdTable, kWidgetNameIdCount, TRUE) && ok;
  ok = program && app->AddResProvider(program, L"uidef:xml_init") && ok;
  CAutoRefPtr<ITranslatorMgr> translator;
  translator.Attach(CreateTranslatorManager());
  app->SetTranslator(translator);
  UiStyleNames::Set(L"default", L"default");
  slots->Release();
  LoadGlobalTheme(slots, module);
  return ok;
}

std::wstring AppDirCache::Get() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!dir_.empty()) return dir_;
  std::wstring path = read_();
  size_t cut = path.find_last_of(L"\\/");
  dir_ = cut == std::wstring::npos ? path : path.substr(0, cut);
  return dir_;
}

std::wstring GetAppDir() {
  static AppDirCache cache(ReadModulePath);
  return cache.Get();
}
