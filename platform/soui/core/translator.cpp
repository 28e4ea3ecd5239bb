// Language packs and the translator manager.
#include <windows.h>

#include <cstring>
#include <map>
#include <vector>

#include "SApp.h"

namespace SOUI {

namespace {

class STranslator : public TObjRefImpl<ITranslator> {
 public:
  BOOL Load(LPVOID pData, UINT uType) override {
    if (uType != LD_XML || !pData) return FALSE;
    pugi::xml_node lang = *static_cast<pugi::xml_node*>(pData);
    if (!lang || strcmp(lang.name(), "language") != 0) return FALSE;
    name_ = XmlW(lang.attribute("name").value()).substr(0, 63);
    fontFace_ = XmlW(lang.child("font").attribute("face").value());
    for (pugi::xml_node ctx : lang.children("context")) {
      auto& items = contexts_[XmlW(ctx.attribute("name").value())];
      for (pugi::xml_node item : ctx.children("item"))
        items[XmlW(item.attribute("src").value())] = XmlW(item.text().get());
    }
    return TRUE;
  }
  void GetName(wchar_t szName[64]) override {
    wcsncpy(szName, name_.c_str(), 63);
    szName[63] = 0;
  }
  BOOL tr(const SStringW& src, const SStringW& ctx, SStringW& out) override {
    auto c = contexts_.find(ctx);
    if (c == contexts_.end()) return FALSE;
    auto it = c->second.find(src);
    if (it == c->second.end()) return FALSE;
    out = it->second;
    return TRUE;
  }
  SStringW GetFontFace() override { return fontFace_; }

 private:
  SStringW name_, fontFace_;
  std::map<SStringW, std::map<SStringW, SStringW>> contexts_;
};

class STranslatorMgr : public TObjRefImpl<ITranslatorMgr> {
 public:
  void SetLanguage(const SStringW& lang) override { lang_ = lang.substr(0, 63); }
  SStringW GetLanguage() override { return lang_; }
  BOOL CreateTranslator(ITranslator** pp) override {
    if (!pp) return FALSE;
    *pp = new STranslator;
    return TRUE;
  }
  BOOL InstallTranslator(ITranslator* t) override {
    if (!t) return FALSE;
    for (const auto& each : installed_)
      if (each.Get() == t) return FALSE;
    installed_.insert(installed_.begin(), CAutoRefPtr<ITranslator>(t));
    return TRUE;
  }
  BOOL UninstallTranslator(const SStringW& name) override {
    for (auto it = installed_.begin(); it != installed_.end(); ++it) {
      wchar_t n[64];
      (*it)->GetName(n);
      if (name == n) {
        installed_.erase(it);
        return TRUE;
      }
    }
    return FALSE;
  }
  SStringW tr(const SStringW& src, const SStringW& ctx) override {
    SStringW out;
    for (const auto& t : installed_)
      if (t->tr(src, ctx, out) || (!ctx.empty() && t->tr(src, L"", out))) return out;
    return src;
  }
  SStringW GetFontFace() override {
    for (const auto& t : installed_) {
      SStringW face = t->GetFontFace();
      if (!face.empty()) return face;
    }
    return L"";
  }

 private:
  SStringW lang_;
  std::vector<CAutoRefPtr<ITranslator>> installed_;  // newest first
};

}  // namespace

BOOL CreateTranslatorMgr(IObjRef** ppObj) {
  if (!ppObj) return FALSE;
  *ppObj = new STranslatorMgr;
  return TRUE;
}

}  // namespace SOUI
