// One-dimensional safe arrays, as WMI hands out arrays of numbers and the product reads them.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>
#include <cstddef>

namespace {

// The element type sits in front of the descriptor, where Windows keeps it too.
struct Block {
  VARTYPE vt;
  SAFEARRAY array;
};

ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return 4;
    case VT_BSTR:
      return sizeof(BSTR);
    default:
      return 0;
  }
}

Block* BlockOf(SAFEARRAY* psa) {
  return reinterpret_cast<Block*>(reinterpret_cast<char*>(psa) - offsetof(Block, array));
}

// The element's address, or null outside the bounds.
void* At(SAFEARRAY* psa, const LONG* index) {
  if (!psa || !index) return nullptr;
  const SAFEARRAYBOUND& b = psa->rgsabound[0];
  LONG offset = *index - b.lLbound;
  if (offset < 0 || static_cast<ULONG>(offset) >= b.cElements) return nullptr;
  return static_cast<char*>(psa->pvData) + static_cast<size_t>(offset) * psa->cbElements;
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  ULONG size = ElementSize(vt);
  if (!size) return nullptr;
  void* data = std::calloc(cElements ? cElements : 1, size);
  auto* block = static_cast<Block*>(std::calloc(1, sizeof(Block)));
  if (!data || !block) {
    std::free(data);
    std::free(block);
    return nullptr;
  }
  block->vt = vt;
  SAFEARRAY& a = block->array;
  a.cDims = 1;
  a.cbElements = size;
  a.pvData = data;
  a.rgsabound[0] = SAFEARRAYBOUND{cElements, lLbound};
  return &a;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  Block* block = BlockOf(psa);
  if (block->vt == VT_BSTR)
    for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i) SysFreeString(static_cast<BSTR*>(psa->pvData)[i]);
  std::free(psa->pvData);
  std::free(block);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  *pvt = BlockOf(psa)->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim != 1) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim != 1) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = psa->rgsabound[0];
  *plUbound = b.lLbound + static_cast<LONG>(b.cElements) - 1;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !pv) return E_INVALIDARG;
  void* element = At(psa, rgIndices);
  if (!element) return DISP_E_BADINDEX;
  if (BlockOf(psa)->vt != VT_BSTR) {
    std::memcpy(pv, element, psa->cbElements);
    return S_OK;
  }
  BSTR text = *static_cast<BSTR*>(element);
  *static_cast<BSTR*>(pv) = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa) return E_INVALIDARG;
  void* element = At(psa, rgIndices);
  if (!element) return DISP_E_BADINDEX;
  if (BlockOf(psa)->vt != VT_BSTR) {
    if (!pv) return E_INVALIDARG;
    std::memcpy(element, pv, psa->cbElements);
    return S_OK;
  }
  BSTR& slot = *static_cast<BSTR*>(element);
  SysFreeString(slot);
  BSTR text = static_cast<BSTR>(pv);
  slot = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  ++psa->cLocks;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (!psa->cLocks) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}
