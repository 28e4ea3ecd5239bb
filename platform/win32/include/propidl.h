// Property values (PROPVARIANT).
// Implemented in ole32.
#pragma once
#include "oleauto.h"

typedef struct tagPROPVARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    LONGLONG hVal;
    ULONGLONG uhVal;
    LONG lVal;
    ULONG ulVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    LPWSTR pwszVal;
    IUnknown* punkVal;
  };
} PROPVARIANT;
typedef const PROPVARIANT& REFPROPVARIANT;

inline void PropVariantInit(PROPVARIANT* pvar) { __builtin_memset(pvar, 0, sizeof(PROPVARIANT)); }
// Linux: frees a VT_BSTR or VT_LPWSTR text and releases a VT_UNKNOWN object; then VT_EMPTY.
// DISP_E_BADVARTYPE for a type it does not know, the value untouched.
HRESULT PropVariantClear(PROPVARIANT* pvar);
