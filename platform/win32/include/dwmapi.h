// Desktop window manager attributes.
// Implemented in dwmapi.
#pragma once
#include "minwindef.h"
#include "winerror.h"

#define DWMWA_NCRENDERING_POLICY 2
#define DWMWA_TRANSITIONS_FORCEDISABLED 3

#ifdef __cplusplus
extern "C" {
#endif

// Linux: the back ends draw no window transitions or frames, so an attribute of a live window is
// accepted and has no effect (S_OK); a window that does not exist gives E_HANDLE, a null or
// empty value E_INVALIDARG.
HRESULT WINAPI DwmSetWindowAttribute(HWND hwnd, DWORD dwAttribute, LPCVOID pvAttribute, DWORD cbAttribute);

#ifdef __cplusplus
}
#endif
