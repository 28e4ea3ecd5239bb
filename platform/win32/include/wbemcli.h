// WMI: the locator, a namespace's services, query results and class objects.
// Implemented in wbemprox.
#pragma once
#include "oleauto.h"

typedef long CIMTYPE;
struct IWbemContext;

#define WBEM_INFINITE 0xFFFFFFFF
#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
#define WBEM_FLAG_FORWARD_ONLY 0x20

#define WBEM_S_NO_ERROR ((HRESULT)0)
#define WBEM_S_FALSE ((HRESULT)1)
#define WBEM_S_TIMEDOUT ((HRESULT)0x40004L)
#define WBEM_E_FAILED ((HRESULT)0x80041001L)
#define WBEM_E_NOT_FOUND ((HRESULT)0x80041002L)
#define WBEM_E_INVALID_PARAMETER ((HRESULT)0x80041008L)
#define WBEM_E_INVALID_CLASS ((HRESULT)0x80041010L)
#define WBEM_E_INVALID_NAMESPACE ((HRESULT)0x8004100EL)
#define WBEM_E_INVALID_QUERY ((HRESULT)0x80041017L)
#define WBEM_E_INVALID_QUERY_TYPE ((HRESULT)0x80041018L)
#define WBEM_E_NOT_SUPPORTED ((HRESULT)0x8004100CL)

// A row of a query's result: its properties by name.
struct IWbemClassObject : IUnknown {
  // Linux: the property's value (a copy the caller clears); an absent one WBEM_E_NOT_FOUND.
  // pType and plFlavor are answered 0 when given.
  virtual HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType,
                                        LONG* plFlavor) = 0;
};

// The rows of one query, forward only.
struct IEnumWbemClassObject : IUnknown {
  // Linux: WBEM_E_NOT_SUPPORTED (the results are forward only).
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  // Linux: up to uCount rows (WBEM_S_NO_ERROR when all came, WBEM_S_FALSE when fewer); the rows
  // are ready, so the time-out never runs out.
  virtual HRESULT STDMETHODCALLTYPE Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects,
                                         ULONG* puReturned) = 0;
  // Linux: passes nCount rows (WBEM_S_FALSE when fewer were left).
  virtual HRESULT STDMETHODCALLTYPE Skip(LONG lTimeout, ULONG nCount) = 0;
};

// A namespace: queries over the machine's classes.
struct IWbemServices : IUnknown {
  // Linux: WQL "SELECT props|* FROM class [WHERE prop = number|'text' | prop LIKE 'pattern']"
  // (keywords in any case; "\\" in a literal is one backslash; LIKE with % and _; text compared
  // without case) over rows made from the machine description or its "wmi" key. Another
  // language or form WBEM_E_INVALID_QUERY, an unknown class WBEM_E_INVALID_CLASS.
  virtual HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                              IWbemContext* pCtx, IEnumWbemClassObject** ppEnum) = 0;
};

// Reaches a namespace.
struct IWbemLocator : IUnknown {
  // Linux: "ROOT\CIMV2" (any case, "\\.\" before it allowed) only, else WBEM_E_INVALID_NAMESPACE.
  virtual HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR strNetworkResource, const BSTR strUser,
                                                  const BSTR strPassword, const BSTR strLocale, LONG lSecurityFlags,
                                                  const BSTR strAuthority, IWbemContext* pCtx,
                                                  IWbemServices** ppNamespace) = 0;
};

inline constexpr CLSID CLSID_WbemLocator = {
    0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
inline constexpr IID IID_IWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
inline constexpr IID IID_IWbemServices = {0x9556DC99, 0x828C, 0x11CF, {0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7}};
inline constexpr IID IID_IEnumWbemClassObject = {
    0x027947E1, 0xD731, 0x11CE, {0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr IID IID_IWbemClassObject = {
    0xDC12A681, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
