// COM core: each thread's apartment record, the class table of the layer's objects, task memory
// and GUID texts. Objects live in the process; an apartment only says that a thread may make them.
#include <objbase.h>
#include <ole2.h>
#include <propidl.h>
#include <rpc.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "qx/com.h"
#include "qx/faults.h"

namespace {

struct Apartment {
  enum Mode { None, Single, Multi } mode = None;
  unsigned count = 0;
};

thread_local Apartment apartment;

std::atomic<long> live{0};

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct ClassTable {
  std::mutex mutex;
  std::map<GUID, qx::com::Factory, GuidLess> classes;  // mutex
};

ClassTable& Table() {
  static ClassTable* table = new ClassTable;  // classes register from other modules' initialisers
  return *table;
}

qx::com::Factory Lookup(REFCLSID clsid) {
  ClassTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.classes.find(clsid);
  return it == t.classes.end() ? nullptr : it->second;
}

// The registry form in capitals, 38 characters and the terminator.
void RegistryForm(const GUID& g, wchar_t out[39]) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  for (int i = 0; i < 39; ++i) out[i] = static_cast<wchar_t>(text[i]);
}

}  // namespace

namespace qx::com {

bool AddClass(const CLSID& clsid, Factory factory) {
  ClassTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.classes[clsid] = factory;
  return true;
}

long LiveObjects() { return live.load(); }
void ObjectMade() { ++live; }
void ObjectGone() { --live; }

}  // namespace qx::com

LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  auto mode = (dwCoInit & COINIT_APARTMENTTHREADED) ? Apartment::Single : Apartment::Multi;
  if (apartment.count && apartment.mode != mode) return RPC_E_CHANGED_MODE;
  apartment.mode = mode;
  return apartment.count++ ? S_FALSE : S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (!apartment.count) return;
  if (--apartment.count == 0) apartment.mode = Apartment::None;
}

HRESULT OleInitialize(LPVOID pvReserved) {
  if (pvReserved) return E_INVALIDARG;
  return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void OleUninitialize() { CoUninitialize(); }

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!apartment.count) return CO_E_NOTINITIALIZED;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  qx::com::Factory factory = Lookup(rclsid);
  if (!factory) return REGDB_E_CLASSNOTREG;
  return factory(riid, ppv);
}

HRESULT CoCreateGuid(GUID* pguid) {
  if (!pguid) return E_INVALIDARG;
  RPC_STATUS status = UuidCreate(pguid);
  return status == RPC_S_OK ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (!lplpsz) return E_INVALIDARG;
  *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (!*lplpsz) return E_OUTOFMEMORY;
  RegistryForm(rclsid, *lplpsz);
  return S_OK;
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (!lpsz || cchMax < 39) return 0;
  RegistryForm(rguid, lpsz);
  return 39;
}

HRESULT PropVariantClear(PROPVARIANT* pvar) {
  if (!pvar) return S_OK;
  if (pvar->vt != VT_LPWSTR) {
    // The other kinds it holds sit where a VARIANT keeps them.
    static_assert(sizeof(PROPVARIANT) == sizeof(VARIANT));
    return VariantClear(reinterpret_cast<VARIANT*>(pvar));
  }
  CoTaskMemFree(pvar->pwszVal);
  PropVariantInit(pvar);
  return S_OK;
}

namespace {

std::atomic<bool> g_securitySet{false};

}  // namespace

HRESULT CoInitializeSecurity(PVOID, LONG, PVOID, void*, DWORD, DWORD, void*, DWORD, void*) {
  if (auto code = qx::faults::Hit("CoInitializeSecurity")) return static_cast<HRESULT>(*code);
  return g_securitySet.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}

HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, PVOID, DWORD) {
  if (!pProxy) return E_INVALIDARG;
  if (auto code = qx::faults::Hit("CoSetProxyBlanket")) return static_cast<HRESULT>(*code);
  return S_OK;
}
