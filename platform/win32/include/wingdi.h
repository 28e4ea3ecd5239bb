// GDI: device contexts, bitmaps, DIB sections, fonts, blits and the screen's metrics.
// Implemented in gdi32.
#pragma once
#include "minwindef.h"
#include "windef.h"

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

// Region combination modes.
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

// Object types of GetCurrentObject.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

#define SRCCOPY (DWORD)0x00CC0020

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5

#define BI_RGB 0L
#define DIB_RGB_COLORS 0

#define LOGPIXELSX 88
#define LOGPIXELSY 90

#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define GB2312_CHARSET 134
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FF_DONTCARE (0 << 4)

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct _BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;

typedef struct tagLOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
typedef LOGFONTW LOGFONT;

DECLARE_HANDLE(HPALETTE);

// Linux: a memory DC drawing with Cairo on the bitmap selected into it (1 x 1 until one is).
HDC CreateCompatibleDC(HDC hdc);
// Linux: frees a DC made by CreateCompatibleDC; its selected objects stay alive.
BOOL DeleteDC(HDC hdc);
// Linux: a 32-bit Cairo ARGB32 surface (premultiplied BGRA); *ppvBits are its rows, bottom-up
// for a positive biHeight, top-down for a negative one. Only 32-bit BI_RGB.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection, DWORD offset);
// Linux: a transparent 32-bit bitmap of that size.
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// Linux: selects a bitmap or font into the DC; returns the previous one of that kind.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
// Linux: frees a bitmap or font handle (memory stays while a DC still draws on it).
BOOL DeleteObject(HGDIOBJ ho);
// Linux: the bitmap (OBJ_BITMAP) or font (OBJ_FONT) selected into the DC.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
// Linux: BITMAP (bmHeight positive, bmBits for DIB sections only) or LOGFONTW; bytes copied.
int GetObjectW(HANDLE h, int c, LPVOID pv);
// Linux: copies pixels between the DCs' Cairo surfaces (SRCCOPY), inside the target's clip.
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
// Linux: Cairo OVER of premultiplied pixels with constant alpha, stretching; FALSE for negative
// sizes or a source rectangle outside the source bitmap.
BOOL AlphaBlend(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc, int xoriginSrc,
                int yoriginSrc, int wSrc, int hSrc, BLENDFUNCTION ftn);
// Linux: a font record resolved through Pango when text is measured or drawn.
HFONT CreateFontIndirectW(const LOGFONTW* lplf);
// Linux: Pango's single-line extent in the DC's font (width, line height).
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
// Linux: LOGPIXELSX/LOGPIXELSY from the machine's primary monitor (dpi, 96 by default).
int GetDeviceCaps(HDC hdc, int index);
// Linux: writes the bytes to a memfd file and adds it to our fontconfig set; NULL when
// fontconfig finds no face in them.
HANDLE AddFontMemResourceEx(PVOID pFileView, DWORD cjSize, PVOID pvResrved, DWORD* pNumFonts);
// Linux: drops the file from our fontconfig set and refreshes the font map.
BOOL RemoveFontMemResourceEx(HANDLE h);
