// Property keys by canonical name: the ones the layer's shell items answer.
#include <propsys.h>
#include <windows.h>

#include <cwctype>

#include "qx/com.h"

namespace {

struct Named {
  const wchar_t* name;
  PROPERTYKEY key;
};

const Named kKeys[] = {
    {L"System.Volume.BitLockerProtection", {qx::com::kVolumeFormat, qx::com::kBitLockerProtectionId}},
};

bool SameNoCase(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (std::towlower(*a) != std::towlower(*b)) return false;
  return *a == *b;
}

}  // namespace

HRESULT PSGetPropertyKeyFromName(LPCWSTR pszName, PROPERTYKEY* ppropkey) {
  if (!pszName || !ppropkey) return E_POINTER;
  for (const Named& n : kKeys)
    if (SameNoCase(n.name, pszName)) {
      *ppropkey = n.key;
      return S_OK;
    }
  return TYPE_E_ELEMENTNOTFOUND;
}
