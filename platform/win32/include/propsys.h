// Property keys by canonical name.
// Implemented in propsys.
#pragma once
#include "propidl.h"

typedef struct _tagpropertykey {
  GUID fmtid;
  DWORD pid;
} PROPERTYKEY;
typedef const PROPERTYKEY& REFPROPERTYKEY;

inline bool operator==(const PROPERTYKEY& a, const PROPERTYKEY& b) { return a.fmtid == b.fmtid && a.pid == b.pid; }

#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802BL)

// Linux: the key of a property the layer's shell items answer ("System.Volume.BitLockerProtection",
// case ignored); TYPE_E_ELEMENTNOTFOUND for any other name, E_POINTER for null arguments.
HRESULT PSGetPropertyKeyFromName(LPCWSTR pszName, PROPERTYKEY* ppropkey);
