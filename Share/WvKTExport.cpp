#include "WvKTExport.h"

template <class F>
static F Resolve(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

CWvKTExportModule::CWvKTExportModule() {
  module_ = LoadLibraryW(L"wvkt.dll");
  if (module_) return;
  MessageBoxW(nullptr, L"can't load wvkt", L"Tip", MB_SYSTEMMODAL);
  ExitProcess(static_cast<UINT>(-1));
}

CWvKTExportModule::~CWvKTExportModule() { Release(); }

IWvKTExport* CWvKTExportModule::GetExportInterface() {
  if (!module_) return nullptr;
  if (!getExport_) {
    freeExport_ = Resolve<FreeExportFn>(module_, "FreeExport");
    getExport_ = Resolve<GetExportFn>(module_, "GetExport");
  }
  return getExport_ ? getExport_() : nullptr;
}

void CWvKTExportModule::Release() {
  if (!module_) return;
  if (IWvKTExport* exported = GetExportInterface())
    if (IWvKTInner* inner = exported->GetInner()) inner->Close();
  if (freeExport_) freeExport_();
  FreeLibrary(module_);
  module_ = nullptr;
  getExport_ = nullptr;
  freeExport_ = nullptr;
}

CWvKTExportMgr::~CWvKTExportMgr() { module_.reset(); }

CWvKTExportModule* CWvKTExportMgr::GetModule() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!module_) module_ = std::make_unique<CWvKTExportModule>();
  return module_.get();
}

IWvKTExport* CWvKTExportMgr::GetExport() { return GetModule()->GetExportInterface(); }

IWvKTInner* CWvKTExportMgr::GetInnerInterface() {
  IWvKTExport* exported = GetExport();
  return exported ? exported->GetInner() : nullptr;
}

int64_t CWvKTExportMgr::QueryExportValue() {
  IWvKTExport* exported = GetExport();
  return exported ? exported->QueryValue() : 0;
}
