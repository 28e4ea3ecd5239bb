// The toolkit's application object: class factories, resource providers, named ids, translator.
// One per process, made and used on the UI thread.
#pragma once
#include <functional>
#include <map>
#include <vector>

#include "SResProvider.h"
#include "STranslator.h"
#include "SWnd.h"

namespace SOUI {

class SApplication;
struct IToolTipFactory;

// Registers the toolkit's own window and skin classes.
struct ISystemObjectRegister {
  virtual ~ISystemObjectRegister() = default;
  virtual void RegisterWindows(SApplication* app) const = 0;
  virtual void RegisterSkins(SApplication* app) const = 0;
};
struct SObjectDefaultRegister : ISystemObjectRegister {
  void RegisterWindows(SApplication* app) const override;
  void RegisterSkins(SApplication* app) const override;
};

// A widget name and its id, as a generated table holds them.
struct SNamedID {
  wchar_t strName[64];
  int nValue;
};

class SApplication {
 public:
  SApplication(IRenderFactory* pRendFactory, HINSTANCE hInst, LPCWSTR pszHostClassName = L"SOUIHOST",
               const ISystemObjectRegister& sysObjRegister = SObjectDefaultRegister());
  ~SApplication();
  SApplication(const SApplication&) = delete;
  SApplication& operator=(const SApplication&) = delete;

  static SApplication& getSingleton();
  static SApplication* getSingletonPtr();

  HINSTANCE GetInstance() const { return m_hInst; }
  SStringW GetHostClassName() const { return m_strHostClassName; }
  IRenderFactory* GetRenderFactory() const { return m_renderFactory; }

  // ---- factories (by XML name; a later registration replaces)
  template <class T>
  void RegisterWindowClass() {
    m_windowFactory[T::GetClassName()] = [] { return static_cast<SWindow*>(new T); };
  }
  template <class T>
  void RegisterSkinClass() {
    m_skinFactory[T::GetClassName()] = [] { return static_cast<SSkinObjBase*>(new T); };
  }
  void UnregisterWindowClass(const SStringW& name) { m_windowFactory.erase(name); }
  // Null for a name nobody registered.
  SWindow* CreateWindowByName(LPCWSTR pszClassName) const;
  // One reference; null for an unknown class.
  SSkinObjBase* CreateSkinByName(LPCWSTR pszClassName) const;

  // ---- resources (newest provider first)
  // With uidef ("TYPE:NAME"), its UI definition becomes the current one.
  BOOL AddResProvider(IResProvider* pResProvider, LPCWSTR pszUidef = L"uidef:xml_init");
  BOOL RemoveResProvider(IResProvider* pResProvider);
  void RemoveAllResProviders();
  IResProvider* GetHeadResProvider() const;
  BOOL HasResource(LPCWSTR pszType, LPCWSTR pszName) const;
  BOOL LoadXmlDocument(pugi::xml_document& xmlDoc, LPCWSTR pszType, LPCWSTR pszResName) const;
  // "TYPE:NAME" split at the first ":"; a bare name is a "LAYOUT".
  BOOL LoadXmlDocument(pugi::xml_document& xmlDoc, const SStringW& strResId) const;
  size_t GetRawBufferSize(LPCWSTR pszType, LPCWSTR pszName) const;
  BOOL GetRawBuffer(LPCWSTR pszType, LPCWSTR pszName, LPVOID pBuf, size_t size) const;
  // One reference; null when missing or not an image.
  IBitmap* LoadImage(LPCWSTR pszType, LPCWSTR pszName) const;
  // "TYPE:NAME" (a bare name fails).
  IBitmap* LoadImage(const SStringW& strImgId) const;
  // "NAME" or "NAME:SIZE" of type "ICON".
  HICON LoadIcon(const SStringW& strIconId) const;
  // The toolkit's system resources from a provider: "XML:SYS_XML_SKIN" into the system skins,
  // their images from that provider (listed by the application or not).
  UINT LoadSystemNamedResource(IResProvider* pResProvider);

  // ---- named ids
  // Ordinal order is checked when sorted is claimed, else a sorted copy is kept; a table with a
  // name twice is refused.
  BOOL SetNamedID(const SNamedID* pNames, int nCount, BOOL bSorted);
  // 0 for an unknown name.
  int Name2ID(const SStringW& strName) const;
  // Null for an unknown id.
  LPCWSTR ID2Name(int nID) const;

  // ---- translator
  void SetTranslator(ITranslatorMgr* pTrans);
  ITranslatorMgr* GetTranslator() const { return m_translator; }
  SStringW tr(const SStringW& strSrc, const SStringW& strCtx) const;

  // ---- tool tips (one reference kept; null: hosts get none)
  void SetToolTipFactory(IToolTipFactory* pToolTipFac);
  IToolTipFactory* GetToolTipFactory() const { return m_tipFactory; }

  // ---- the main loop
  // Pumps until WM_QUIT and returns its code.
  int Run(HWND hMainWnd);

 private:
  CAutoRefPtr<IRenderFactory> m_renderFactory;
  HINSTANCE m_hInst;
  SStringW m_strHostClassName;
  std::map<SStringW, std::function<SWindow*()>> m_windowFactory;
  std::map<SStringW, std::function<SSkinObjBase*()>> m_skinFactory;
  std::vector<CAutoRefPtr<IResProvider>> m_providers;  // newest first
  std::vector<SNamedID> m_namedIds;
  CAutoRefPtr<ITranslatorMgr> m_translator;
  CAutoRefPtr<IToolTipFactory> m_tipFactory;
};

}  // namespace SOUI
