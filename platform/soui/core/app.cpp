// The application object, the bundled-resource provider and named ids.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "SApp.h"
#include "SCtrls.h"
#include "SCaption.h"
#include "SHostWnd.h"
#include "SListBox.h"
#include "STileView.h"
#include "SRichEdit.h"
#include "qx/draw.h"
#include "qx/resources.h"
#include "qx/soui.h"
#include "resfolder.h"

namespace SOUI {

namespace {

SApplication* g_app = nullptr;

// Resources of a module, read through FindResourceW.
class SResProviderPE : public internal::SResProviderBytes {
 public:
  BOOL Init(WPARAM wParam, LPARAM) override {
    module_ = reinterpret_cast<HMODULE>(wParam);
    return TRUE;
  }
  BOOL HasResource(LPCWSTR type, LPCWSTR name) override { return Find(type, name) != nullptr; }
  size_t GetRawBufferSize(LPCWSTR type, LPCWSTR name) override {
    HRSRC r = Find(type, name);
    return r ? SizeofResource(module_, r) : 0;
  }
  BOOL GetRawBuffer(LPCWSTR type, LPCWSTR name, LPVOID buf, size_t size) override {
    HRSRC r = Find(type, name);
    if (!r || !buf) return FALSE;
    DWORD n = SizeofResource(module_, r);
    if (size < n) return FALSE;
    memcpy(buf, LockResource(LoadResource(module_, r)), n);
    return TRUE;
  }

 private:
  HRSRC Find(LPCWSTR type, LPCWSTR name) {
    if (!type || !name || !*type || !*name) return nullptr;
    return FindResourceW(module_, name, type);
  }
  bool Read(LPCWSTR type, LPCWSTR name, std::vector<uint8_t>* out) override {
    HRSRC r = Find(type, name);
    if (!r) return false;
    auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(module_, r)));
    out->assign(p, p + SizeofResource(module_, r));
    return true;
  }
  HMODULE module_ = nullptr;
};

bool SplitResId(const SStringW& id, SStringW* type, SStringW* name) {
  size_t colon = id.find(L':');
  if (colon == SStringW::npos) return false;
  *type = id.substr(0, colon);
  *name = id.substr(colon + 1);
  return true;
}

}  // namespace

BOOL CreateResProvider(BUILTIN_RESTYPE resType, IObjRef** ppObj) {
  if (!ppObj) return FALSE;
  if (resType == RES_FILE) {
    *ppObj = internal::NewFolderResProvider();
    return TRUE;
  }
  if (resType != RES_PE) return FALSE;
  *ppObj = new SResProviderPE;
  return TRUE;
}

void SObjectDefaultRegister::RegisterWindows(SApplication* app) const {
  app->RegisterWindowClass<SWindow>();
  app->RegisterWindowClass<SRootWindow>();
  app->RegisterWindowClass<SStatic>();
  app->RegisterWindowClass<SButton>();
  app->RegisterWindowClass<SImageWnd>();
  app->RegisterWindowClass<SAnimateImgWnd>();
  app->RegisterWindowClass<SImageButton>();
  app->RegisterWindowClass<SCheckBox>();
  app->RegisterWindowClass<SProgress>();
  app->RegisterWindowClass<SRadioBox>();
  app->RegisterWindowClass<SIconWnd>();
  app->RegisterWindowClass<SLink>();
  app->RegisterWindowClass<STabPage>();
  app->RegisterWindowClass<STabCtrl>();
  app->RegisterWindowClass<SCaption>();
  app->RegisterWindowClass<SPanel>();
  app->RegisterWindowClass<SScrollView>();
  app->RegisterWindowClass<SListBox>();
  app->RegisterWindowClass<STileView>();
  app->RegisterWindowClass<SRichEdit>();
  app->RegisterWindowClass<SEdit>();
}

void SObjectDefaultRegister::RegisterSkins(SApplication* app) const {
  app->RegisterSkinClass<SSkinImgList>();
  app->RegisterSkinClass<SSkinImgFrame>();
  app->RegisterSkinClass<SSkinColorRect>();
  app->RegisterSkinClass<SSkinScrollbar>();
}

SApplication::SApplication(IRenderFactory* pRendFactory, HINSTANCE hInst, LPCWSTR pszHostClassName,
                           const ISystemObjectRegister& sysObjRegister)
    : m_renderFactory(pRendFactory), m_hInst(hInst), m_strHostClassName(pszHostClassName ? pszHostClassName : L"") {
  if (g_app) {
    std::fputs("soui: a second SApplication\n", stderr);
    std::abort();
  }
  g_app = this;
  internal::SetUiThread();
  sysObjRegister.RegisterWindows(this);
  sysObjRegister.RegisterSkins(this);
  SSkinSysMenu::AddTo(SSkinPoolMgr::getSingleton().GetBuiltinSkinPool());
  if (!m_strHostClassName.empty()) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = CSimpleWnd::WindowProc;
    wc.hInstance = hInst;
    wc.lpszClassName = m_strHostClassName.c_str();
    RegisterClassExW(&wc);
  }
}

void SApplication::SetToolTipFactory(IToolTipFactory* pToolTipFac) { m_tipFactory = pToolTipFac; }

int SApplication::Run(HWND) { return GetAppMsgLoop()->Run(); }

SApplication::~SApplication() {
  SSkinPoolMgr::getSingleton().Reset();
  SStylePoolMgr::getSingleton().Reset();
  SUiDef::getSingleton().Reset();
  SFontPool::getSingleton().Reset();
  m_providers.clear();
  m_translator = nullptr;
  m_tipFactory = nullptr;
  if (!m_strHostClassName.empty()) UnregisterClassW(m_strHostClassName.c_str(), m_hInst);
  g_app = nullptr;
}

SApplication& SApplication::getSingleton() { return *g_app; }
SApplication* SApplication::getSingletonPtr() { return g_app; }

SWindow* SApplication::CreateWindowByName(LPCWSTR pszClassName) const {
  SAssertUiThread();
  auto it = pszClassName ? m_windowFactory.find(pszClassName) : m_windowFactory.end();
  return it == m_windowFactory.end() ? nullptr : it->second();
}

SSkinObjBase* SApplication::CreateSkinByName(LPCWSTR pszClassName) const {
  auto it = pszClassName ? m_skinFactory.find(pszClassName) : m_skinFactory.end();
  return it == m_skinFactory.end() ? nullptr : it->second();
}

BOOL SApplication::AddResProvider(IResProvider* p, LPCWSTR pszUidef) {
  SAssertUiThread();
  if (!p) return FALSE;
  m_providers.insert(m_providers.begin(), CAutoRefPtr<IResProvider>(p));
  if (pszUidef && *pszUidef) {
    pugi::xml_document doc;
    if (!LoadXmlDocument(doc, pszUidef)) return FALSE;
    SUiDef::getSingleton().Init(doc.first_child());
  }
  return TRUE;
}

BOOL SApplication::RemoveResProvider(IResProvider* p) {
  for (auto it = m_providers.begin(); it != m_providers.end(); ++it)
    if (it->Get() == p) {
      m_providers.erase(it);
      return TRUE;
    }
  return FALSE;
}

void SApplication::RemoveAllResProviders() { m_providers.clear(); }

IResProvider* SApplication::GetHeadResProvider() const { return m_providers.empty() ? nullptr : m_providers.front(); }

BOOL SApplication::HasResource(LPCWSTR type, LPCWSTR name) const {
  for (const auto& p : m_providers)
    if (p->HasResource(type, name)) return TRUE;
  return FALSE;
}

BOOL SApplication::LoadXmlDocument(pugi::xml_document& xmlDoc, LPCWSTR type, LPCWSTR name) const {
  for (const auto& p : m_providers) {
    size_t n = p->GetRawBufferSize(type, name);
    if (!n) continue;
    std::vector<char> buf(n);
    if (!p->GetRawBuffer(type, name, buf.data(), n)) continue;
    return xmlDoc.load_buffer(buf.data(), n, pugi::parse_default, pugi::encoding_auto) ? TRUE : FALSE;
  }
  return FALSE;
}

BOOL SApplication::LoadXmlDocument(pugi::xml_document& xmlDoc, const SStringW& strResId) const {
  SStringW type, name;
  if (!SplitResId(strResId, &type, &name)) {
    type = L"LAYOUT";
    name = strResId;
  }
  return LoadXmlDocument(xmlDoc, type.c_str(), name.c_str());
}

size_t SApplication::GetRawBufferSize(LPCWSTR type, LPCWSTR name) const {
  for (const auto& p : m_providers)
    if (size_t n = p->GetRawBufferSize(type, name)) return n;
  return 0;
}

BOOL SApplication::GetRawBuffer(LPCWSTR type, LPCWSTR name, LPVOID buf, size_t size) const {
  for (const auto& p : m_providers)
    if (p->HasResource(type, name)) return p->GetRawBuffer(type, name, buf, size);
  return FALSE;
}

IBitmap* SApplication::LoadImage(LPCWSTR type, LPCWSTR name) const {
  for (const auto& p : m_providers)
    if (p->HasResource(type, name)) return p->LoadImage(type, name);
  return nullptr;
}

IBitmap* SApplication::LoadImage(const SStringW& strImgId) const {
  SStringW type, name;
  if (!SplitResId(strImgId, &type, &name)) return nullptr;
  return LoadImage(type.c_str(), name.c_str());
}

HICON SApplication::LoadIcon(const SStringW& strIconId) const {
  SStringW name = strIconId;
  int size = 0;
  size_t colon = name.find(L':');
  if (colon != SStringW::npos) {
    size = SAttr::Int(name.substr(colon + 1));
    name = name.substr(0, colon);
  }
  for (const auto& p : m_providers)
    if (p->HasResource(L"ICON", name.c_str())) return p->LoadIcon(name.c_str(), size, size);
  return nullptr;
}

UINT SApplication::LoadSystemNamedResource(IResProvider* p) {
  if (!p) return 0;
  size_t n = p->GetRawBufferSize(L"XML", L"SYS_XML_SKIN");
  if (!n) return 0;
  std::vector<char> buf(n);
  pugi::xml_document doc;
  if (!p->GetRawBuffer(L"XML", L"SYS_XML_SKIN", buf.data(), n) || !doc.load_buffer(buf.data(), n)) return 0;
  pugi::xml_node skins = doc.child("skin");
  if (!skins) skins = doc.first_child();
  // The skins' images come from the same provider, which the application may not list yet.
  const bool listed = std::any_of(m_providers.begin(), m_providers.end(), [p](const auto& q) { return q.Get() == p; });
  if (!listed) m_providers.emplace_back(p);
  UINT loaded = static_cast<UINT>(SSkinPoolMgr::getSingleton().GetBuiltinSkinPool()->LoadSkins(skins));
  if (!listed) m_providers.pop_back();
  return loaded;
}

BOOL SApplication::SetNamedID(const SNamedID* pNames, int nCount, BOOL bSorted) {
  if (!pNames || nCount < 0) return FALSE;
  std::vector<SNamedID> table(pNames, pNames + nCount);
  auto less = [](const SNamedID& a, const SNamedID& b) { return wcscmp(a.strName, b.strName) < 0; };
  if (!bSorted || !std::is_sorted(table.begin(), table.end(), less)) std::stable_sort(table.begin(), table.end(), less);
  for (size_t i = 1; i < table.size(); ++i)
    if (wcscmp(table[i - 1].strName, table[i].strName) == 0) return FALSE;
  m_namedIds = std::move(table);
  return TRUE;
}

int SApplication::Name2ID(const SStringW& strName) const {
  auto it = std::lower_bound(m_namedIds.begin(), m_namedIds.end(), strName,
                             [](const SNamedID& a, const SStringW& b) { return wcscmp(a.strName, b.c_str()) < 0; });
  if (it == m_namedIds.end() || strName != it->strName) return 0;
  return it->nValue;
}

LPCWSTR SApplication::ID2Name(int nID) const {
  for (const SNamedID& n : m_namedIds)
    if (n.nValue == nID) return n.strName;
  return nullptr;
}

void SApplication::SetTranslator(ITranslatorMgr* pTrans) { m_translator = pTrans; }

SStringW SApplication::tr(const SStringW& strSrc, const SStringW& strCtx) const {
  if (!m_translator) return strSrc;
  return m_translator->tr(strSrc, strCtx);
}

}  // namespace SOUI
