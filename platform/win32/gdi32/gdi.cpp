// GDI over Cairo: memory, render-target and screen DCs, DIB sections, fonts, blits, the
// screen's DPI and fonts from memory.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "qx/draw.h"
#include "qx/machine.h"
#include "qx/ui.h"

namespace qx::draw {

GdiBitmap::~GdiBitmap() {
  if (surface) cairo_surface_destroy(surface);
}

void GdiBitmap::SyncFromBits() {
  if (!surface) return;
  // Cairo must forget what it knew about the pixels (a new surface counts as clear).
  if (!bottomUp) return cairo_surface_mark_dirty(surface);
  cairo_surface_flush(surface);
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  uint8_t* d = cairo_image_surface_get_data(surface);
  for (int y = 0; y < h; ++y)
    std::memcpy(d + size_t(y) * size_t(stride), flipped.data() + size_t(h - 1 - y) * size_t(w) * 4, size_t(w) * 4);
  cairo_surface_mark_dirty(surface);
}

void GdiBitmap::SyncToBits() {
  if (!surface) return;
  cairo_surface_flush(surface);
  if (!bottomUp) return;
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* d = cairo_image_surface_get_data(surface);
  for (int y = 0; y < h; ++y)
    std::memcpy(flipped.data() + size_t(h - 1 - y) * size_t(w) * 4, d + size_t(y) * size_t(stride), size_t(w) * 4);
}

LOGFONTW Dc::Font() const {
  if (auto f = handles::Get<GdiFont>(font)) return f->lf;
  return kind == Target ? targetFont : DefaultFont();
}

std::shared_ptr<Dc> GetDcObject(HDC hdc) { return handles::Get<Dc>(hdc); }

HDC MakeTargetDc(std::shared_ptr<Canvas> canvas, const LOGFONTW& font) {
  auto dc = std::make_shared<Dc>();
  dc->kind = Dc::Target;
  dc->canvas = std::move(canvas);
  dc->targetFont = font;
  return static_cast<HDC>(handles::Insert(dc));
}

HBITMAP NewBitmapHandle(cairo_surface_t* surface) {
  auto b = std::make_shared<GdiBitmap>();
  b->surface = surface;
  return static_cast<HBITMAP>(handles::Insert(b));
}

}  // namespace qx::draw

using qx::draw::Dc;
using qx::draw::GdiBitmap;
using qx::draw::GdiFont;

namespace {

// The bitmap a DC draws on, made in sync with the caller's rows; null for the screen.
std::shared_ptr<GdiBitmap> Selected(const std::shared_ptr<Dc>& dc) {
  if (!dc || dc->kind != Dc::Memory) return nullptr;
  return dc->held;
}

// The surface behind a DC as a source, synced from the caller's rows.
cairo_surface_t* SourceSurface(const std::shared_ptr<Dc>& dc) {
  if (!dc || !dc->canvas) return nullptr;
  if (auto b = Selected(dc)) b->SyncFromBits();
  cairo_surface_flush(dc->canvas->surface());
  return dc->canvas->surface();
}

void Drawn(const std::shared_ptr<Dc>& dc) {
  if (auto b = Selected(dc)) b->SyncToBits();
}

void BeginDraw(const std::shared_ptr<Dc>& dc) {
  if (auto b = Selected(dc)) b->SyncFromBits();
}

// The objects a new memory DC starts with, as GDI's stock bitmap and font.
HBITMAP StockBitmap() {
  static HBITMAP b = qx::draw::NewBitmapHandle(qx::draw::NewSurface(1, 1));
  return b;
}
HFONT StockFont() {
  static HFONT f = [] {
    LOGFONTW lf = qx::draw::DefaultFont();
    return CreateFontIndirectW(&lf);
  }();
  return f;
}

}  // namespace

HDC CreateCompatibleDC(HDC) {
  auto dc = std::make_shared<Dc>();
  dc->kind = Dc::Memory;
  dc->bitmap = StockBitmap();
  dc->held = qx::handles::Get<GdiBitmap>(dc->bitmap);
  dc->font = StockFont();
  dc->canvas = std::make_shared<qx::draw::Canvas>(cairo_surface_reference(dc->held->surface));
  return static_cast<HDC>(qx::handles::Insert(dc));
}

BOOL DeleteDC(HDC hdc) {
  auto dc = qx::draw::GetDcObject(hdc);
  if (!dc || dc->kind == Dc::Target || dc->kind == Dc::Screen) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (dc->held) dc->held->SyncToBits();
  qx::handles::Remove(hdc);
  return TRUE;
}

HDC GetDC(HWND hWnd) {
  if (hWnd && hWnd != GetDesktopWindow()) {
    // Window DCs come with the window back ends.
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto dc = std::make_shared<Dc>();
  dc->kind = Dc::Screen;
  return static_cast<HDC>(qx::handles::Insert(dc));
}

int ReleaseDC(HWND, HDC hDC) {
  auto dc = qx::draw::GetDcObject(hDC);
  if (!dc || dc->kind == Dc::Memory) return 0;
  qx::handles::Remove(hDC);
  return 1;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection, DWORD) {
  if (ppvBits) *ppvBits = nullptr;
  if (!pbmi || usage != DIB_RGB_COLORS || hSection || pbmi->bmiHeader.biBitCount != 32 ||
      pbmi->bmiHeader.biCompression != BI_RGB || pbmi->bmiHeader.biWidth <= 0 || pbmi->bmiHeader.biHeight == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int w = pbmi->bmiHeader.biWidth;
  int h = pbmi->bmiHeader.biHeight < 0 ? -pbmi->bmiHeader.biHeight : pbmi->bmiHeader.biHeight;
  if (!qx::draw::WithinLimits(uint64_t(w), uint64_t(h), 1)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto b = std::make_shared<GdiBitmap>();
  b->surface = qx::draw::NewSurface(w, h);
  if (pbmi->bmiHeader.biHeight > 0) {
    b->bottomUp = true;
    b->flipped.assign(size_t(w) * size_t(h) * 4, 0);
    b->dibBits = b->flipped.data();
  } else {
    cairo_surface_flush(b->surface);
    b->dibBits = cairo_image_surface_get_data(b->surface);
  }
  if (ppvBits) *ppvBits = b->dibBits;
  return static_cast<HBITMAP>(qx::handles::Insert(b));
}

HBITMAP CreateCompatibleBitmap(HDC, int cx, int cy) {
  if (cx <= 0 || cy <= 0 || !qx::draw::WithinLimits(uint64_t(cx), uint64_t(cy), 1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return qx::draw::NewBitmapHandle(qx::draw::NewSurface(cx, cy));
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  auto dc = qx::draw::GetDcObject(hdc);
  if (!dc || !h) return nullptr;
  if (auto bmp = qx::handles::Get<GdiBitmap>(h)) {
    if (dc->kind != Dc::Memory) return nullptr;
    HGDIOBJ old = dc->bitmap;
    if (dc->held) dc->held->SyncToBits();
    bmp->SyncFromBits();
    dc->bitmap = static_cast<HBITMAP>(h);
    dc->held = bmp;
    dc->canvas->Reset(cairo_surface_reference(bmp->surface));
    return old;
  }
  if (qx::handles::Get<GdiFont>(h)) {
    HGDIOBJ old = dc->font ? dc->font : StockFont();
    dc->font = static_cast<HFONT>(h);
    return old;
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ ho) {
  if (ho == StockBitmap() || ho == StockFont()) return TRUE;  // stock objects stay
  if (qx::handles::Get<GdiBitmap>(ho) || qx::handles::Get<GdiFont>(ho)) return qx::handles::Remove(ho);
  return FALSE;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  auto dc = qx::draw::GetDcObject(hdc);
  if (!dc) return nullptr;
  if (type == OBJ_FONT) return dc->font;
  if (type != OBJ_BITMAP) return nullptr;
  if (dc->kind == Dc::Target && !dc->bitmap && dc->canvas) {
    // The target's surface itself, so its pixels can be read through GetObjectW.
    auto b = std::make_shared<GdiBitmap>();
    b->surface = cairo_surface_reference(dc->canvas->surface());
    cairo_surface_flush(b->surface);
    b->dibBits = cairo_image_surface_get_data(b->surface);
    dc->bitmap = static_cast<HBITMAP>(qx::handles::Insert(b));
  }
  return dc->bitmap;
}

int GetObjectW(HANDLE h, int c, LPVOID pv) {
  if (auto b = qx::handles::Get<GdiBitmap>(h)) {
    if (!pv) return int(sizeof(BITMAP));
    if (c < int(sizeof(BITMAP))) return 0;
    BITMAP bm{};
    bm.bmWidth = cairo_image_surface_get_width(b->surface);
    bm.bmHeight = cairo_image_surface_get_height(b->surface);
    bm.bmBitsPixel = WORD(b->bitsPixel);
    bm.bmWidthBytes = b->bitsPixel == 1 ? ((bm.bmWidth + 15) / 16) * 2 : bm.bmWidth * 4;
    bm.bmPlanes = 1;
    if (b->dibBits) {
      b->SyncToBits();
      bm.bmBits = b->dibBits;
    }
    std::memcpy(pv, &bm, sizeof bm);
    return int(sizeof bm);
  }
  if (auto f = qx::handles::Get<GdiFont>(h)) {
    if (!pv) return int(sizeof(LOGFONTW));
    int n = std::min<int>(c, int(sizeof(LOGFONTW)));
    std::memcpy(pv, &f->lf, size_t(std::max(n, 0)));
    return n;
  }
  return 0;
}

namespace {

// Copies the source surface, whose (0, 0) is at sx, sy of the source's coordinates.
void Copy(const std::shared_ptr<Dc>& dst, int x, int y, int cx, int cy, cairo_surface_t* s, int x1, int y1, int sx,
          int sy) {
  BeginDraw(dst);
  {
    qx::draw::Canvas::Paint p(*dst->canvas);
    if (!p.empty()) {
      cairo_set_operator(p.cr(), CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(p.cr(), s, x - x1 + sx, y - y1 + sy);
      cairo_rectangle(p.cr(), x, y, cx, cy);
      cairo_fill(p.cr());
    }
  }
  Drawn(dst);
}

// The headless screen as it shows now: monitors and visible windows.
BOOL CopyScreen(const std::shared_ptr<Dc>& dst, int x, int y, int cx, int cy, int x1, int y1) {
  qx::ui::Screen screen = qx::ui::ComposeScreen();
  if (screen.pixels.empty()) return FALSE;
  // Opaque pixels: premultiplied and straight alpha agree.
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(screen.pixels.data()), CAIRO_FORMAT_ARGB32,
                                          screen.width, screen.height, screen.width * 4);
  Copy(dst, x, y, cx, cy, s, x1, y1, screen.left, screen.top);
  cairo_surface_destroy(s);
  return TRUE;
}

}  // namespace

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  auto dst = qx::draw::GetDcObject(hdc);
  auto src = qx::draw::GetDcObject(hdcSrc);
  if (!dst || !src || rop != SRCCOPY) return FALSE;
  if (!dst->canvas) return TRUE;  // the screen shows nothing
  if (src->kind == Dc::Screen) return CopyScreen(dst, x, y, cx, cy, x1, y1);
  cairo_surface_t* s = SourceSurface(src);
  if (!s) return FALSE;
  Copy(dst, x, y, cx, cy, s, x1, y1, -src->canvas->origin.x, -src->canvas->origin.y);
  return TRUE;
}

BOOL AlphaBlend(HDC hdcDest, int xD, int yD, int wD, int hD, HDC hdcSrc, int xS, int yS, int wS, int hS,
                BLENDFUNCTION ftn) {
  auto dst = qx::draw::GetDcObject(hdcDest);
  auto src = qx::draw::GetDcObject(hdcSrc);
  if (!dst || !src || wD < 0 || hD < 0 || wS < 0 || hS < 0 || ftn.BlendOp != AC_SRC_OVER) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  cairo_surface_t* s = SourceSurface(src);
  if (!s) return FALSE;
  int sx = xS + src->canvas->origin.x, sy = yS + src->canvas->origin.y;
  if (sx < 0 || sy < 0 || sx + wS > cairo_image_surface_get_width(s) || sy + hS > cairo_image_surface_get_height(s)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!dst->canvas || wD == 0 || hD == 0 || wS == 0 || hS == 0) return TRUE;
  BeginDraw(dst);
  {
    qx::draw::Canvas::Paint p(*dst->canvas);
    if (!p.empty()) {
      cairo_t* cr = p.cr();
      cairo_rectangle(cr, xD, yD, wD, hD);
      cairo_clip(cr);
      // Without per-pixel alpha the source counts as opaque: read its rows as RGB24.
      cairo_surface_t* view = s;
      if (!(ftn.AlphaFormat & AC_SRC_ALPHA))
        view = cairo_image_surface_create_for_data(cairo_image_surface_get_data(s), CAIRO_FORMAT_RGB24,
                                                   cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
                                                   cairo_image_surface_get_stride(s));
      cairo_pattern_t* pat = cairo_pattern_create_for_surface(view);
      cairo_matrix_t m;
      cairo_matrix_init_translate(&m, sx, sy);
      cairo_matrix_scale(&m, double(wS) / wD, double(hS) / hD);
      cairo_matrix_translate(&m, -xD, -yD);
      cairo_pattern_set_matrix(pat, &m);
      cairo_pattern_set_filter(pat, (wS == wD && hS == hD) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
      cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
      cairo_set_source(cr, pat);
      cairo_paint_with_alpha(cr, ftn.SourceConstantAlpha / 255.0);
      cairo_pattern_destroy(pat);
      if (view != s) cairo_surface_destroy(view);
    }
  }
  Drawn(dst);
  return TRUE;
}

HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
  if (!lplf) return nullptr;
  auto f = std::make_shared<GdiFont>();
  f->lf = *lplf;
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(qx::handles::Insert(f));
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  auto dc = qx::draw::GetDcObject(hdc);
  if (!dc || !psizl || c < 0 || (!lpString && c > 0)) return FALSE;
  *psizl = qx::draw::MeasureLine(dc->Font(), std::wstring_view(lpString ? lpString : L"", size_t(c)));
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
  if (!qx::draw::GetDcObject(hdc)) return 0;
  if (index != LOGPIXELSX && index != LOGPIXELSY) return 0;
  auto snap = qx::machine::Current();
  const auto& monitors = snap->monitors;
  if (monitors.empty()) return qx::machine::Monitor().dpi;
  const auto* primary = &monitors[0];
  for (const auto& m : monitors)
    if (m.primary) primary = &m;
  return primary->dpi;
}

HANDLE AddFontMemResourceEx(PVOID pFileView, DWORD cjSize, PVOID, DWORD* pNumFonts) {
  if (!pFileView || cjSize == 0 || !pNumFonts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *pNumFonts = 0;
  return qx::draw::AddMemoryFont(pFileView, cjSize, pNumFonts);
}

BOOL RemoveFontMemResourceEx(HANDLE h) { return qx::draw::RemoveMemoryFont(h) ? TRUE : FALSE; }
