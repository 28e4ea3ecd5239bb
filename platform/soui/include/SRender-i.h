// The toolkit's drawing interfaces: render factory, render target and the objects they draw
// with. Colours are 0xAABBGGRR (alpha in the top byte, 0xFF opaque, 0 draws nothing); pixels are
// premultiplied 32-bit BGRA, top-down, stride width x 4.
#pragma once
#include "SImgDecoder-i.h"
#include "SObjRef.h"

#define RGBA(r, g, b, a) \
  ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16) | (((DWORD)(BYTE)(a)) << 24)))
#define GetAValue(rgba) ((BYTE)((rgba) >> 24))
#define CR_INVALID 0x00FFFFFF

namespace SOUI {

enum OBJTYPE { OT_NULL = 0, OT_PEN, OT_BRUSH, OT_BITMAP, OT_FONT, OT_RGN, OT_PATH };

// How a bitmap fills a destination: DrawBitmapEx(…, MAKELONG(mode, filter), …).
enum EXPEND_MODE { EM_NULL = 0, EM_STRETCH = 1, EM_TILE = 2 };
// Scaling filter, the high word: nearest, fast, good, best.
enum FilterLevel { kNone_FilterLevel = 0, kLow_FilterLevel = 1, kMedium_FilterLevel = 2, kHigh_FilterLevel = 3 };

struct IRenderFactory;

struct IRenderObj : IObjRef {
  virtual IRenderFactory* GetRenderFactory() const = 0;
  virtual OBJTYPE ObjectType() const = 0;
};

struct IPen : IRenderObj {
  virtual int GetWidth() const = 0;
  virtual int GetStyle() const = 0;
  virtual COLORREF GetColor() const = 0;
  virtual void SetColor(COLORREF cr) = 0;
};

struct IBrush : IRenderObj {
  virtual COLORREF GetColor() const = 0;
};

struct IFont : IRenderObj {
  virtual const LOGFONTW* LogFont() const = 0;
  virtual LPCWSTR FamilyName() const = 0;
  // Em size in pixels.
  virtual int TextSize() const = 0;
  virtual BOOL IsBold() const = 0;
  virtual BOOL IsUnderline() const = 0;
  virtual BOOL IsItalic() const = 0;
  virtual BOOL IsStrikeOut() const = 0;
  virtual BOOL UpdateFont(const LOGFONTW* pLogFont) = 0;
};

struct IBitmap : IRenderObj {
  // A w x h bitmap from premultiplied pixels (NULL: transparent).
  virtual HRESULT Init(int nWid, int nHei, const LPVOID pBits) = 0;
  virtual HRESULT Init2(IImgFrame* pFrame) = 0;
  // Frame 0 of the file (Windows path on the machine's drives) by the factory's decoder.
  virtual HRESULT LoadFromFile(LPCWSTR pszFileName) = 0;
  // Frame 0 of the encoded bytes by the factory's decoder.
  virtual HRESULT LoadFromMemory(LPBYTE pBuf, size_t szLen) = 0;
  virtual UINT Width() const = 0;
  virtual UINT Height() const = 0;
  virtual SIZE Size() const = 0;
  // The premultiplied pixels (stride width x 4); writes show at the next draw.
  virtual LPVOID GetPixelBits() = 0;
  virtual LPVOID LockPixelBits() = 0;
  virtual void UnlockPixelBits(LPVOID pBuf) = 0;
  // A scaled copy (skins at other scales); filter as FilterLevel.
  virtual HRESULT Scale(IBitmap** ppOut, int nWid, int nHei, int filter) = 0;
};

struct IRegion : IRenderObj {
  virtual void CombineRect(LPCRECT lprect, int nCombineMode) = 0;
  // Corners with radii (point.x, point.y).
  virtual void CombineRoundRect(LPCRECT lprect, POINT ptConner, int nCombineMode) = 0;
  virtual void CombineEllipse(LPCRECT lprect, int nCombineMode) = 0;
  virtual void CombinePolygon(const POINT* pts, int count, int nPolygonMode, int nCombineMode) = 0;
  virtual void CombineRgn(const IRegion* pRgnSrc, int nCombineMode) = 0;
  virtual BOOL PtInRegion(POINT pt) const = 0;
  virtual BOOL RectInRegion(LPCRECT lprect) const = 0;
  virtual void GetRgnBox(LPRECT lprect) const = 0;
  virtual BOOL IsEmpty() const = 0;
  virtual void Offset(POINT pt) = 0;
  virtual void Clear() = 0;
};

struct IRenderTarget : IObjRef {
  virtual IRenderFactory* GetRenderFactory() = 0;
  virtual HRESULT CreatePen(int iStyle, COLORREF cr, int cWidth, IPen** ppPen) = 0;
  virtual HRESULT CreateSolidColorBrush(COLORREF cr, IBrush** ppBrush) = 0;
  virtual HRESULT CreateRegion(IRegion** ppRegion) = 0;
  // New size; the content is cleared and the state reset.
  virtual HRESULT Resize(SIZE sz) = 0;
  virtual SIZE GetSize() = 0;

  virtual HRESULT OffsetViewportOrg(int xOff, int yOff, LPPOINT lpPoint = nullptr) = 0;
  virtual HRESULT GetViewportOrg(LPPOINT lpPoint) = 0;
  virtual HRESULT SetViewportOrg(POINT pt) = 0;

  virtual HRESULT PushClipRect(LPCRECT pRect, UINT mode = RGN_AND) = 0;
  virtual HRESULT PushClipRegion(IRegion* pRegion, UINT mode = RGN_AND) = 0;
  virtual HRESULT PopClip() = 0;
  virtual HRESULT GetClipBox(LPRECT prc) = 0;
  virtual HRESULT GetClipRegion(IRegion** ppRegion) = 0;

  // Draws later output into a layer that is blended at alpha by PopLayer.
  virtual HRESULT PushLayer(LPCRECT pRect, BYTE byAlpha) = 0;
  virtual HRESULT PopLayer() = 0;

  virtual HRESULT FillSolidRect(LPCRECT pRect, COLORREF cr) = 0;
  virtual HRESULT ClearRect(LPCRECT pRect, COLORREF cr) = 0;
  virtual HRESULT FillRectangle(LPCRECT pRect) = 0;
  virtual HRESULT DrawRectangle(LPCRECT pRect) = 0;
  virtual HRESULT FillRoundRect(LPCRECT pRect, POINT pt) = 0;
  virtual HRESULT DrawRoundRect(LPCRECT pRect, POINT pt) = 0;
  virtual HRESULT FillSolidRoundRect(LPCRECT pRect, POINT pt, COLORREF cr) = 0;
  virtual HRESULT FillEllipse(LPCRECT pRect) = 0;
  virtual HRESULT DrawEllipse(LPCRECT pRect) = 0;
  virtual HRESULT FillSolidEllipse(LPCRECT pRect, COLORREF cr) = 0;
  virtual HRESULT DrawLines(LPPOINT pPt, size_t nCount) = 0;

  virtual IRenderObj* GetCurrentObject(OBJTYPE uType) = 0;
  // Selects a pen, brush or font; the previous one of that kind goes to *pOldObj (referenced).
  virtual HRESULT SelectObject(IRenderObj* pObj, IRenderObj** pOldObj = nullptr) = 0;
  virtual HRESULT SelectDefaultObject(OBJTYPE objType, IRenderObj** pOldObj = nullptr) = 0;
  virtual COLORREF GetTextColor() = 0;
  // Returns the previous colour.
  virtual COLORREF SetTextColor(COLORREF color) = 0;
  // Extra pixels between lines of DrawText (the toolkit's "interHeight"); 0 by default.
  virtual void SetLineSpacing(int nSpacing) = 0;
  virtual int GetLineSpacing() = 0;

  // Windows' DrawText flags (DT_*); returns the text height.
  virtual int DrawText(LPCWSTR pszText, int cchLen, LPRECT pRc, UINT uFormat) = 0;
  virtual HRESULT MeasureText(LPCWSTR pszText, int cchLen, SIZE* psz) = 0;
  virtual HRESULT TextOut(int x, int y, LPCWSTR lpszString, int nCount) = 0;

  virtual HRESULT DrawBitmap(LPCRECT pRcDest, IBitmap* pBitmap, int xSrc, int ySrc, BYTE byAlpha = 0xFF) = 0;
  // expendMode = MAKELONG(EXPEND_MODE, FilterLevel).
  virtual HRESULT DrawBitmapEx(LPCRECT pRcDest, IBitmap* pBitmap, LPCRECT pRcSrc, UINT expendMode,
                               BYTE byAlpha = 0xFF) = 0;
  // Nine-patch: the margins (left, top, right, bottom widths) keep their size; the edges and
  // centre fill as expendMode says. Below the margins' size the margins shrink in proportion.
  virtual HRESULT DrawBitmap9Patch(LPCRECT pRcDest, IBitmap* pBitmap, LPCRECT pRcSrc, LPCRECT pRcSourMargin,
                                   UINT expendMode, BYTE byAlpha = 0xFF) = 0;
  virtual HRESULT DrawIconEx(int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT diFlags) = 0;
  virtual HRESULT BitBlt(LPCRECT pRcDest, IRenderTarget* pRTSour, int xSrc, int ySrc, DWORD dwRop = SRCCOPY) = 0;
  virtual HRESULT AlphaBlend(LPCRECT pRcDest, IRenderTarget* pRTSrc, LPCRECT pRcSrc, BYTE byAlpha) = 0;

  // An HDC on the same surface, clip, origin and font; give it back with ReleaseDC.
  virtual HDC GetDC(UINT uFlag = 0) = 0;
  virtual void ReleaseDC(HDC hdc) = 0;
  // The premultiplied pixel at (x, y) in device coordinates (0 outside).
  virtual COLORREF GetPixel(int x, int y) = 0;
};

struct IRenderFactory : IObjRef {
  virtual IImgDecoderFactory* GetImgDecoderFactory() = 0;
  virtual void SetImgDecoderFactory(IImgDecoderFactory* pImgDecoderFac) = 0;
  // 0 x 0 is allowed (for measuring).
  virtual BOOL CreateRenderTarget(IRenderTarget** ppRenderTarget, int nWid, int nHei) = 0;
  virtual BOOL CreateFont(IFont** ppFont, const LOGFONTW* lf) = 0;
  virtual BOOL CreateBitmap(IBitmap** ppBitmap) = 0;
  virtual BOOL CreateRegion(IRegion** ppRgn) = 0;
  virtual BOOL CreatePen(IPen** ppPen, int iStyle, COLORREF cr, int cWidth) = 0;
  virtual BOOL CreateSolidColorBrush(IBrush** ppBrush, COLORREF cr) = 0;
};

}  // namespace SOUI
