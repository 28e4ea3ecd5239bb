// The view's pixels: a premultiplied top-down DIB section selected into the view's DC, painted
// once per loop turn after a change, then announced through the paint-updated callback.
#include "paint.h"

#include "qx/draw.h"
#include "qx/handles.h"
#include "view.h"

namespace qx::wke {

namespace {

cairo_surface_t* SurfaceOf(HBITMAP bitmap) {
  auto b = qx::handles::Get<qx::draw::GdiBitmap>(bitmap);
  return b ? b->surface : nullptr;
}

}  // namespace

void FreeSurface(View::Impl& v) {
  if (v.dc) DeleteDC(v.dc);
  if (v.bitmap) DeleteObject(v.bitmap);
  v.dc = nullptr;
  v.bitmap = nullptr;
  v.bits = nullptr;
}

void Resize(View::Impl& v, int w, int h) {
  if (w == v.width && h == v.height && v.dc) return;
  FreeSurface(v);
  v.width = std::max(w, 0);
  v.height = std::max(h, 0);
  v.layoutDirty = true;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = std::max(v.width, 1);
  info.bmiHeader.biHeight = -std::max(v.height, 1);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  v.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &v.bits, nullptr, 0);
  v.dc = CreateCompatibleDC(nullptr);
  if (v.bitmap && v.dc) SelectObject(v.dc, v.bitmap);
  RequestPaint(v);
}

void RequestPaint(View::Impl& v) {
  if (v.paintPending || !v.window) return;
  v.paintPending = true;
  PostMessageW(v.window, kMsgPaint, 0, 0);
}

void PaintNow(View::Impl& v) {
  v.paintPending = false;
  if (!v.dc) Resize(v, v.width, v.height);
  cairo_surface_t* surface = SurfaceOf(v.bitmap);
  if (!surface) return;
  if (v.layoutDirty) {
    Layout(v);
    v.layoutDirty = false;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  const uint32_t bg = v.background;
  cairo_set_source_rgba(cr, ((bg >> 16) & 0xFF) / 255.0, ((bg >> 8) & 0xFF) / 255.0, (bg & 0xFF) / 255.0,
                        ((bg >> 24) & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, v.scale, v.scale);
  cairo_translate(cr, 0, -v.scrollY);
  Render(v, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (v.onPaint.fn) v.onPaint.fn(v.self->handle(), v.onPaint.param, v.dc, 0, 0, v.width, v.height);
}

}  // namespace qx::wke
