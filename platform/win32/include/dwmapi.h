// Desktop window manager attributes.
// Implemented in dwmapi.
#pragma once
#include "minwindef.h"
#include "winerror.h"

// Layered and DPI-aware windows, as the window manager sees them (winuser.h names on Windows).
// Linux: WS_EX_LAYERED is kept with the window's styles; a translucent surface carries its own
// alpha either way.
#define WS_EX_LAYERED 0x00080000L
#define WM_COPYDATA 0x004A
#define WM_DISPLAYCHANGE 0x007E
#define WM_DPICHANGED 0x02E0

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
