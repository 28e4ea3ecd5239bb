// User interface: message boxes and character case.
#pragma once
#include "minwindef.h"

#define IS_INTRESOURCE(_r) ((((ULONG_PTR)(_r)) >> 16) == 0)
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_RCDATA MAKEINTRESOURCE(10)

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_TOPMOST 0x00040000L
#define MB_SETFOREGROUND 0x00010000L

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Linux: records {owner, caption, text, type} in the machine's out/messageboxes.jsonl; answers IDOK.
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
// Linux: MessageBoxW of the texts read in the ANSI code page.
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// Linux: simple Unicode case mapping in place; a pointer below 0x10000 is one character.
LPWSTR CharLowerW(LPWSTR lpsz);
// Linux: simple Unicode case mapping in place; a pointer below 0x10000 is one character.
LPWSTR CharUpperW(LPWSTR lpsz);
// Linux: through the ANSI code page, character by character.
LPSTR CharLowerA(LPSTR lpsz);
// Linux: through the ANSI code page, character by character.
LPSTR CharUpperA(LPSTR lpsz);

// Device contexts of windows and icons.
#include "windef.h"

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003

typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

// Linux: GetDC(NULL) is the screen DC (metrics only; drawing on it does nothing).
HDC GetDC(HWND hWnd);
// Linux: frees a DC from GetDC; 1 when released.
int ReleaseDC(HWND hWnd, HDC hDC);
// Linux: a premultiplied Cairo surface from the colour bitmap (its alpha, or the mask's
// transparency when the colour bitmap has none); hot spot from the record.
HICON CreateIconIndirect(PICONINFO piconinfo);
// Linux: an independent copy of the icon's surface.
HICON CopyIcon(HICON hIcon);
// Linux: frees the icon; later calls on the handle fail.
BOOL DestroyIcon(HICON hIcon);
// Linux: a new 32-bit colour DIB section and a 1-bpp mask bitmap for the caller to delete.
BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo);
// Linux: paints the icon's surface (Cairo OVER, scaled to cx x cy; 0 = its own size).
BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT istepIfAniCur,
                HBRUSH hbrFlickerFreeDraw, UINT diFlags);

// DrawText formats (the toolkit's render target draws with them).
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_END_ELLIPSIS 0x00008000
