#include <dwmapi.h>
#include <winuser.h>

#include "qx/fixme.h"

HRESULT WINAPI DwmSetWindowAttribute(HWND hwnd, DWORD dwAttribute, LPCVOID pvAttribute, DWORD cbAttribute) {
  if (!IsWindow(hwnd)) return E_HANDLE;
  if (!pvAttribute || cbAttribute == 0) return E_INVALIDARG;
  if (dwAttribute != DWMWA_TRANSITIONS_FORCEDISABLED)
    qx::Fixme("DwmSetWindowAttribute", "attribute %u ignored", static_cast<unsigned>(dwAttribute));
  return S_OK;
}
