// Automation strings and variants. A BSTR points just past a 32-bit byte count, as on Windows,
// so SysStringLen answers embedded zeros and callers may read the count themselves.
#include <oleauto.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

namespace {

uint32_t* Prefix(BSTR text) { return reinterpret_cast<uint32_t*>(text) - 1; }

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT cch) {
  if (cch > (std::numeric_limits<uint32_t>::max() - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
  const size_t bytes = size_t(cch) * sizeof(OLECHAR);
  // wchar_t is as wide as the count, so the text after it stays aligned.
  auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  *block = static_cast<uint32_t>(bytes);
  auto* text = reinterpret_cast<BSTR>(block + 1);
  if (strIn)
    std::memcpy(text, strIn, bytes);
  else
    std::memset(text, 0, bytes);
  text[cch] = 0;
  return text;
}

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return SysAllocStringLen(psz, static_cast<UINT>(std::wcslen(psz)));
}

void SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(Prefix(bstrString));
}

UINT SysStringByteLen(BSTR bstr) { return bstr ? *Prefix(bstr) : 0; }

UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }

void VariantInit(VARIANTARG* pvarg) {
  if (pvarg) std::memset(pvarg, 0, sizeof(VARIANTARG));
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  switch (pvarg->vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_BOOL:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      break;
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (pvarg->punkVal) pvarg->punkVal->Release();
      break;
    default:
      if (!(pvarg->vt & VT_ARRAY)) return DISP_E_BADVARTYPE;
      SafeArrayDestroy(pvarg->parray);
      break;
  }
  VariantInit(pvarg);
  return S_OK;
}
