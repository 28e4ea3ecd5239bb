// Automation types: length-prefixed strings (BSTR), VARIANT and IDispatch.
// Implemented in oleaut32.
#pragma once
#include "objbase.h"

typedef OLECHAR* BSTR;
typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_LPWSTR = 31,
  VT_ARRAY = 0x2000,
};

typedef struct tagSAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
} SAFEARRAYBOUND, *LPSAFEARRAYBOUND;

typedef struct tagSAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY, *LPSAFEARRAY;

struct IDispatch;

typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    ULONG ulVal;
    SHORT iVal;
    USHORT uiVal;
    INT intVal;
    UINT uintVal;
    BYTE bVal;
    VARIANT_BOOL boolVal;
    SAFEARRAY* parray;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
  };
} VARIANT, *LPVARIANT, VARIANTARG;

typedef LONG DISPID;
typedef struct tagDISPPARAMS DISPPARAMS;
typedef struct tagEXCEPINFO EXCEPINFO;
struct ITypeInfo;

struct IDispatch : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                                  DISPID* rgDispId) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                           UINT* puArgErr) = 0;
};

inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Linux: malloc(3) of a 32-bit byte count, the characters and a terminator; the text's address.
// Null for a null text or when memory runs out.
BSTR SysAllocString(const OLECHAR* psz);
// Linux: as SysAllocString with cch characters (zeros when strIn is null); embedded zeros kept.
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT cch);
// Linux: free(3) of the block; a null text is nothing.
void SysFreeString(BSTR bstrString);
// Linux: the characters of the prefix (embedded zeros counted); 0 for null.
UINT SysStringLen(BSTR pbstr);
// Linux: the prefix's byte count; 0 for null.
UINT SysStringByteLen(BSTR bstr);
// Linux: VT_EMPTY.
void VariantInit(VARIANTARG* pvarg);
// Linux: frees a VT_BSTR text or a VT_ARRAY array and releases a VT_UNKNOWN or VT_DISPATCH object;
// then VT_EMPTY.
// DISP_E_BADVARTYPE for a type it does not know, the value untouched.
HRESULT VariantClear(VARIANTARG* pvarg);

#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)

#define DISP_E_BADINDEX ((HRESULT)0x8002000BL)

// Linux: a one-dimensional array of cElements elements of vt (VT_I2, VT_I4, VT_UI1, VT_UI2,
// VT_UI4, VT_BSTR) from lLbound, zeroed, in one malloc(3) block; null for another type.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// Linux: frees the block (and the texts of a VT_BSTR array); E_INVALIDARG for null,
// DISP_E_ARRAYISLOCKED while accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
// Linux: the dimension count (0 for null).
UINT SafeArrayGetDim(SAFEARRAY* psa);
// Linux: the element type kept at creation; E_INVALIDARG for null.
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// Linux: the bounds of dimension nDim (1 only; else DISP_E_BADINDEX).
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
// Linux: copies element *rgIndices out (a VT_BSTR element as a new text); DISP_E_BADINDEX outside
// the bounds.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Linux: copies into element *rgIndices (a VT_BSTR element from a copy of the text).
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Linux: the data's address, one lock more; SafeArrayUnaccessData takes it off (E_UNEXPECTED at 0).
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);

#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000DL)
