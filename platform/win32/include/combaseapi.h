// COM: apartments, the class table, task memory, GUIDs.
// Implemented in ole32.
#pragma once
#include "minwindef.h"
#include "winerror.h"

struct IUnknown;

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define RPC_E_TOO_LATE ((HRESULT)0x80010119L)

#define RPC_C_AUTHN_NONE 0
#define RPC_C_AUTHN_WINNT 10
#define RPC_C_AUTHN_DEFAULT 0xFFFFFFFFL
#define RPC_C_AUTHZ_NONE 0
#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#define RPC_C_AUTHN_LEVEL_NONE 1
#define RPC_C_AUTHN_LEVEL_CONNECT 2
#define RPC_C_AUTHN_LEVEL_CALL 3
#define RPC_C_AUTHN_LEVEL_PKT 4
#define RPC_C_IMP_LEVEL_DEFAULT 0
#define RPC_C_IMP_LEVEL_ANONYMOUS 1
#define RPC_C_IMP_LEVEL_IDENTIFY 2
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#define EOAC_NONE 0

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

// Linux: malloc(3).
LPVOID CoTaskMemAlloc(SIZE_T cb);
// Linux: free(3).
void CoTaskMemFree(LPVOID pv);

// Linux: a per-thread apartment record: the first call enters the mode (S_OK), the same mode
// again counts (S_FALSE), the other mode gives RPC_E_CHANGED_MODE and counts nothing.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
// Linux: takes one count off the thread's record; at zero the thread leaves its apartment.
void CoUninitialize();
// Linux: an object of the layer's class table; CO_E_NOTINITIALIZED on a thread outside any
// apartment, CLASS_E_NOAGGREGATION with an outer object, REGDB_E_CLASSNOTREG for other classes.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
// Linux: UuidCreate (getrandom(2)); its failure as an HRESULT.
HRESULT CoCreateGuid(GUID* pguid);
// Linux: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in capitals from CoTaskMemAlloc.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
// Linux: the registry form into cchMax characters; the characters written with the terminator,
// 0 when they do not fit.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

// Linux: records the process's security once (S_OK); every later call gives RPC_E_TOO_LATE. The
// layer's objects live in the process, so the values change nothing.
HRESULT CoInitializeSecurity(PVOID pSecDesc, LONG cAuthSvc, PVOID asAuthSvc, void* pReserved1, DWORD dwAuthnLevel,
                             DWORD dwImpLevel, void* pAuthList, DWORD dwCapabilities, void* pReserved3);
// Linux: S_OK for a layer object (E_INVALIDARG for null); the blanket is not kept, as no call
// leaves the process.
HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc, OLECHAR* pServerPrincName,
                          DWORD dwAuthnLevel, DWORD dwImpLevel, PVOID pAuthInfo, DWORD dwCapabilities);
