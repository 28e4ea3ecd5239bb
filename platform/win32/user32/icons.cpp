// Icons: a premultiplied Cairo surface with a hot spot, made from .ico data (PNG and DIB
// entries) or from GDI bitmaps, and drawn scaled.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "qx/draw.h"

namespace qx::draw {
namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct Entry {
  int w, h, bits;
  const uint8_t* data;
  size_t len;
};

// A DIB entry (BITMAPINFOHEADER, palette, XOR rows, AND mask) to straight words.
bool DecodeDib(const uint8_t* d, size_t len, Frame* out) {
  if (len < 40) return false;
  uint32_t hdr = Le32(d);
  int32_t w = int32_t(Le32(d + 4)), h2 = int32_t(Le32(d + 8));
  uint16_t bpp = Le16(d + 14);
  uint32_t compression = Le32(d + 16), clrUsed = Le32(d + 32);
  if (hdr < 40 || hdr > len || w <= 0 || h2 <= 0 || compression != BI_RGB) return false;
  int h = h2 / 2;
  if (h <= 0 || !WithinLimits(uint64_t(w), uint64_t(h), 1)) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  size_t palette = bpp <= 8 ? (clrUsed ? clrUsed : (1u << bpp)) : 0;
  if (palette > 256) return false;
  size_t pos = hdr;
  if (palette * 4 > len - pos) return false;
  const uint8_t* pal = d + pos;
  pos += palette * 4;
  size_t xorStride = ((size_t(w) * bpp + 31) / 32) * 4;
  size_t andStride = ((size_t(w) + 31) / 32) * 4;
  if (xorStride * size_t(h) > len - pos) return false;
  const uint8_t* xorRows = d + pos;
  pos += xorStride * size_t(h);
  const uint8_t* andRows = (andStride * size_t(h) <= len - pos) ? d + pos : nullptr;
  out->width = w;
  out->height = h;
  out->pixels.assign(size_t(w) * size_t(h), 0);
  bool anyAlpha = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = xorRows + size_t(h - 1 - y) * xorStride;
    for (int x = 0; x < w; ++x) {
      uint32_t c = 0;
      if (bpp == 32) {
        c = Le32(row + size_t(x) * 4);
        if (c >> 24) anyAlpha = true;
      } else if (bpp == 24) {
        c = 0xFF000000u | (uint32_t(row[x * 3 + 2]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) | row[x * 3];
      } else {
        size_t bit = size_t(x) * bpp;
        unsigned idx = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        if (idx >= palette) idx = 0;
        const uint8_t* q = pal + idx * 4;
        c = 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
      }
      out->pixels[size_t(y) * size_t(w) + size_t(x)] = c;
    }
  }
  // Without alpha of its own, the AND mask says what is transparent.
  if (!anyAlpha) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = andRows ? andRows + size_t(h - 1 - y) * andStride : nullptr;
      for (int x = 0; x < w; ++x) {
        uint32_t& c = out->pixels[size_t(y) * size_t(w) + size_t(x)];
        bool transparent = row && ((row[x / 8] >> (7 - x % 8)) & 1);
        c = transparent ? 0 : (c | 0xFF000000u);
      }
    }
  }
  return true;
}

bool DecodeEntry(const Entry& e, Frame* out) {
  if (Sniff(e.data, e.len) == Format::Png) {
    Decoded d = DecodePng(e.data, e.len);
    if (!d.ok()) return false;
    *out = std::move(d.frames[0]);
    return true;
  }
  return DecodeDib(e.data, e.len, out);
}

cairo_surface_t* Scaled(cairo_surface_t* s, int w, int h) {
  int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
  if (sw == w && sh == h) return cairo_surface_reference(s);
  cairo_surface_t* out = NewSurface(w, h);
  cairo_t* cr = cairo_create(out);
  cairo_scale(cr, double(w) / sw, double(h) / sh);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  return out;
}

}  // namespace

Icon::~Icon() {
  if (surface) cairo_surface_destroy(surface);
}

HICON NewIcon(cairo_surface_t* surface) {
  auto icon = std::make_shared<Icon>();
  icon->surface = surface;
  icon->hotX = cairo_image_surface_get_width(surface) / 2;
  icon->hotY = cairo_image_surface_get_height(surface) / 2;
  return static_cast<HICON>(handles::Insert(icon));
}

HICON IconFromIco(const uint8_t* d, size_t len, int cx, int cy) {
  if (!d || len < 6 || Le16(d) != 0 || Le16(d + 2) != 1) return nullptr;
  if (cx <= 0) cx = 32;
  if (cy <= 0) cy = cx;
  size_t count = Le16(d + 4);
  if (count == 0 || 6 + count * 16 > len) return nullptr;
  std::vector<Entry> entries;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = d + 6 + i * 16;
    uint32_t size = Le32(e + 8), offset = Le32(e + 12);
    if (offset > len || size > len - offset || size == 0) continue;
    int bits = Le16(e + 6);
    const uint8_t* data = d + offset;
    if (Sniff(data, size) == Format::Png && bits == 0) bits = 32;
    if (bits == 0 && size >= 16) bits = Le16(data + 14);
    entries.push_back(Entry{e[0] ? e[0] : 256, e[1] ? e[1] : 256, bits, data, size});
  }
  if (entries.empty()) return nullptr;
  // Exact size with the most colour bits, else the smallest larger, else the largest.
  const Entry* pick = nullptr;
  for (const Entry& e : entries)
    if (e.w == cx && e.h == cy && (!pick || e.bits > pick->bits)) pick = &e;
  if (!pick)
    for (const Entry& e : entries)
      if (e.w >= cx && e.h >= cy &&
          (!pick || e.w * e.h < pick->w * pick->h || (e.w * e.h == pick->w * pick->h && e.bits > pick->bits)))
        pick = &e;
  if (!pick)
    for (const Entry& e : entries)
      if (!pick || e.w * e.h > pick->w * pick->h || (e.w * e.h == pick->w * pick->h && e.bits > pick->bits)) pick = &e;
  Frame f;
  if (!DecodeEntry(*pick, &f)) return nullptr;
  cairo_surface_t* s = SurfaceFromPixels(f.pixels.data(), f.width, f.height, false);
  cairo_surface_t* out = Scaled(s, cx, cy);
  cairo_surface_destroy(s);
  return NewIcon(out);
}

bool PaintIcon(Canvas& canvas, HICON hIcon, int x, int y, int cx, int cy) {
  auto icon = handles::Get<Icon>(hIcon);
  if (!icon) return false;
  int w = cairo_image_surface_get_width(icon->surface), h = cairo_image_surface_get_height(icon->surface);
  if (cx <= 0) cx = w;
  if (cy <= 0) cy = h;
  Canvas::Paint p(canvas);
  if (p.empty() || w == 0 || h == 0) return true;
  cairo_t* cr = p.cr();
  cairo_rectangle(cr, x, y, cx, cy);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, double(cx) / w, double(cy) / h);
  cairo_set_source_surface(cr, icon->surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), (cx == w && cy == h) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  return true;
}

}  // namespace qx::draw

using qx::draw::GdiBitmap;
using qx::draw::Icon;

HICON CreateIconIndirect(PICONINFO ii) {
  if (!ii) return nullptr;
  auto color = qx::handles::Get<GdiBitmap>(ii->hbmColor);
  auto mask = qx::handles::Get<GdiBitmap>(ii->hbmMask);
  if (!color) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  color->SyncFromBits();
  if (mask) mask->SyncFromBits();
  cairo_surface_t* s = qx::draw::CopySurface(color->surface);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  cairo_surface_flush(s);
  auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
  int stride = cairo_image_surface_get_stride(s) / 4;
  bool anyAlpha = false;
  for (int y = 0; y < h && !anyAlpha; ++y)
    for (int x = 0; x < w; ++x)
      if (px[y * stride + x] >> 24) {
        anyAlpha = true;
        break;
      }
  if (!anyAlpha) {
    // The colour bitmap has no alpha: opaque where the mask is clear.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool transparent = mask && (qx::draw::PixelAt(mask->surface, x, y) & 0x00FFFFFF) != 0;
        uint32_t& c = px[y * stride + x];
        c = transparent ? 0 : (c | 0xFF000000u);
      }
    cairo_surface_mark_dirty(s);
  }
  HICON icon = qx::draw::NewIcon(s);
  if (!ii->fIcon) {
    auto obj = qx::handles::Get<Icon>(icon);
    obj->hotX = int(ii->xHotspot);
    obj->hotY = int(ii->yHotspot);
  }
  return icon;
}

HICON CopyIcon(HICON hIcon) {
  auto icon = qx::handles::Get<Icon>(hIcon);
  if (!icon) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto copy = std::make_shared<Icon>();
  copy->surface = qx::draw::CopySurface(icon->surface);
  copy->hotX = icon->hotX;
  copy->hotY = icon->hotY;
  return static_cast<HICON>(qx::handles::Insert(copy));
}

BOOL DestroyIcon(HICON hIcon) {
  if (!qx::handles::Get<Icon>(hIcon)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return qx::handles::Remove(hIcon);
}

BOOL GetIconInfo(HICON hIcon, PICONINFO ii) {
  auto icon = qx::handles::Get<Icon>(hIcon);
  if (!icon || !ii) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  int w = cairo_image_surface_get_width(icon->surface), h = cairo_image_surface_get_height(icon->surface);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!color) return FALSE;
  auto cb = qx::handles::Get<GdiBitmap>(color);
  cairo_t* cr = cairo_create(cb->surface);
  cairo_set_source_surface(cr, icon->surface, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(cb->surface);
  // The mask: set (white) where the icon is fully transparent.
  cairo_surface_t* m = qx::draw::NewSurface(w, h);
  cairo_surface_flush(m);
  auto* mp = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(m));
  int ms = cairo_image_surface_get_stride(m) / 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      mp[y * ms + x] = (qx::draw::PixelAt(icon->surface, x, y) >> 24) ? 0xFF000000u : 0xFFFFFFFFu;
  cairo_surface_mark_dirty(m);
  HBITMAP maskHandle = qx::draw::NewBitmapHandle(m);
  qx::handles::Get<GdiBitmap>(maskHandle)->bitsPixel = 1;
  ii->fIcon = TRUE;
  ii->xHotspot = DWORD(icon->hotX);
  ii->yHotspot = DWORD(icon->hotY);
  ii->hbmColor = color;
  ii->hbmMask = maskHandle;
  return TRUE;
}

BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT, HBRUSH, UINT diFlags) {
  auto dc = qx::draw::GetDcObject(hdc);
  if (!dc || !qx::handles::Get<Icon>(hIcon) || !(diFlags & DI_NORMAL)) return FALSE;
  if (!dc->canvas) return TRUE;
  if (dc->held) dc->held->SyncFromBits();
  bool ok = qx::draw::PaintIcon(*dc->canvas, hIcon, xLeft, yTop, cxWidth, cyWidth);
  if (dc->held) dc->held->SyncToBits();
  return ok;
}
