#include "UiLanguage.h"

using namespace SOUI;

namespace {

// Loads the document's "language" node into a new language of the manager and installs it; the
// first language also names the current one.
void InstallLanguage(ITranslatorMgr* mgr, pugi::xml_document& doc, bool current) {
  CAutoRefPtr<ITranslator> lang;
  if (!mgr || !mgr->CreateTranslator(&lang) || !lang) return;
  pugi::xml_node node = doc.child("language");
  if (!lang->Load(&node, LD_XML)) return;
  if (current) {
    wchar_t name[64] = {0};
    lang->GetName(name);
    mgr->SetLanguage(name);
  }
  mgr->InstallTranslator(lang);
}

}  // namespace

CAutoRefPtr<IResProvider> CreateModuleResProvider() {
  wchar_t path[MAX_PATH] = {0};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  CAutoRefPtr<IResProvider> provider;
  if (!CreateResProvider(RES_PE, reinterpret_cast<IObjRef**>(&provider))) return provider;
  provider->Init(reinterpret_cast<WPARAM>(GetModuleHandleW(path)), 0);
  return provider;
}

bool SwitchUiLanguage(const std::wstring& langName, const std::wstring& langType, const std::wstring& extraName,
                      const std::wstring& extraType) {
  SApplication& app = SApplication::getSingleton();
  ITranslatorMgr* mgr = app.GetTranslator();

  pugi::xml_document langDoc;
  bool first = app.LoadXmlDocument(langDoc, langType.c_str(), langName.c_str());
  if (first) InstallLanguage(mgr, langDoc, true);

  CAutoRefPtr<IResProvider> module = CreateModuleResProvider();
  if (module) app.AddResProvider(module, nullptr);

  pugi::xml_document extraDoc;
  bool second = app.LoadXmlDocument(extraDoc, extraType.c_str(), extraName.c_str());
  if (second) InstallLanguage(mgr, extraDoc, false);

  SFontPool::getSingleton().UpdateFontsByTranslator();
  if (module) app.RemoveResProvider(module);
  return first && second;
}
