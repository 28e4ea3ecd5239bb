// Local memory: fixed blocks only, the handle being the address.
#include <windows.h>

#include <cstdlib>

#include "qx/fixme.h"

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  if (UINT rest = uFlags & ~UINT{LMEM_ZEROINIT}) qx::Fixme("LocalAlloc", "flags 0x%04x ignored", rest);
  void* p = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, uBytes ? uBytes : 1) : std::malloc(uBytes ? uBytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}
