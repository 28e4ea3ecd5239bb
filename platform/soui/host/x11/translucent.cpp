// Translucent hosts on a display: without a compositor each one is drawn over a copy of what lies
// below it (the screen read when it maps, then our own windows' buffers as they repaint), so that
// it looks as a compositor or the headless screen would show it; and the pixels it draws are its
// shape, for the eye and the mouse, as a layered window's are on Windows.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "qx/draw.h"
#include "qx/soui.h"
#include "x11.h"

#include <X11/extensions/shape.h>

namespace qx::soui::x11 {

namespace {

// A host's back buffer, premultiplied 0xAARRGGBB.
struct Buffer {
  const unsigned char* data = nullptr;
  int stride = 0, width = 0, height = 0;
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x];
  }
};

Buffer BufferOf(cairo_surface_t* s) {
  cairo_surface_flush(s);
  return Buffer{cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s), cairo_image_surface_get_width(s),
                cairo_image_surface_get_height(s)};
}

bool BufferOf(HWND hwnd, Buffer* out) {
  SOUI::IRenderTarget* rt = Surface(hwnd);
  auto canvas = rt ? qx::draw::TargetCanvas(rt) : nullptr;
  if (!canvas) return false;
  *out = BufferOf(canvas->surface());
  return true;
}

// A premultiplied pixel over an opaque 0x00RRGGBB one.
uint32_t Over(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24;
  if (a == 255) return src & 0xFFFFFFu;
  if (a == 0) return dst;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= std::min<uint32_t>(255, s + (d * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

RECT Meet(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return RECT{};
  return r;
}

bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Our mapped windows and `self` (mapped or about to be), bottom first, as the layer stacks them.
std::vector<HWND> BottomFirst(HWND self) {
  std::vector<HWND> order;
  for (HWND h = GetWindow(GetDesktopWindow(), GW_HWNDFIRST); h; h = GetWindow(h, GW_HWNDNEXT))
    if (XWin* x = Find(h); x && (x->mapped || h == self)) order.push_back(h);
  std::reverse(order.begin(), order.end());
  return order;
}

uint32_t& UnderAt(XWin& x, int sx, int sy) {
  return x.under[static_cast<size_t>(sy - x.told.top) * x.width + (sx - x.told.left)];
}

// Where our windows below `hwnd` meet `area` (screen coordinates), they give what it lies over:
// each one as it shows itself.
void FromWindowsBelow(HWND hwnd, XWin& x, const RECT& area) {
  for (HWND w : BottomFirst(hwnd)) {
    if (w == hwnd) return;
    XWin* below = Find(w);
    Buffer b;
    const RECT part = Meet(area, below->told);
    if (Empty(part) || !BufferOf(w, &b)) continue;
    const bool translucent = Translucent(w);
    for (int sy = part.top; sy < part.bottom; ++sy)
      for (int sx = part.left; sx < part.right; ++sx) {
        const uint32_t src = b.At(sx - below->told.left, sy - below->told.top);
        uint32_t& dst = UnderAt(x, sx, sy);
        if (!translucent)
          dst = src & 0xFFFFFFu;
        else if (below->shaped)
          dst = Over(src, UnderAt(*below, sx, sy));
        else
          dst = Over(src, dst);
      }
  }
}

// The screen's pixels of `area` (screen coordinates, inside the window's rectangle), read from
// the root: what every client shows there now.
void FromScreen(XWin& x, const RECT& area) {
  Display* d = Dpy();
  const RECT screen{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
  const RECT part = Meet(area, screen);
  if (Empty(part)) return;
  XImage* image = XGetImage(d, DefaultRootWindow(d), part.left, part.top, static_cast<unsigned>(part.right - part.left),
                            static_cast<unsigned>(part.bottom - part.top), AllPlanes, ZPixmap);
  if (!image) return;
  for (int sy = part.top; sy < part.bottom; ++sy)
    for (int sx = part.left; sx < part.right; ++sx)
      UnderAt(x, sx, sy) = static_cast<uint32_t>(XGetPixel(image, sx - part.left, sy - part.top)) & 0xFFFFFFu;
  XDestroyImage(image);
}

// The window's pixels with alpha above zero: 1, else 0.
void MarkDrawn(XWin& x, const Buffer& b, const RECT& rc, bool* changed) {
  for (int y = rc.top; y < rc.bottom; ++y)
    for (int i = rc.left; i < rc.right; ++i) {
      const uint8_t drawn = (b.At(i, y) >> 24) != 0;
      uint8_t& was = x.drawn[static_cast<size_t>(y) * x.width + i];
      if (was != drawn) was = drawn, *changed = true;
    }
}

std::vector<XRectangle> RowsOfDrawn(const XWin& x) {
  std::vector<XRectangle> rows;
  for (int y = 0; y < x.height; ++y) {
    const uint8_t* row = &x.drawn[static_cast<size_t>(y) * x.width];
    for (int i = 0; i < x.width;) {
      if (!row[i]) {
        ++i;
        continue;
      }
      const int start = i;
      while (i < x.width && row[i]) ++i;
      rows.push_back(
          XRectangle{static_cast<short>(start), static_cast<short>(y), static_cast<unsigned short>(i - start), 1});
    }
  }
  return rows;
}

bool SameRows(const std::vector<XRectangle>& a, const std::vector<XRectangle>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const XRectangle& p, const XRectangle& q) {
           return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
         });
}

}  // namespace

void Underlay(HWND hwnd, XWin& x, const RECT& from, const RECT& to) {
  std::vector<uint32_t> was;
  was.swap(x.under);
  x.under.assign(static_cast<size_t>(x.width) * x.height, 0);
  if (!x.mapped) {
    FromScreen(x, to);
    FromWindowsBelow(hwnd, x, to);
    return;
  }
  // The screen under the old rectangle shows the window itself: there the old copy stays.
  FromScreen(x, to);
  const RECT kept = Meet(from, to);
  const int oldWidth = from.right - from.left;
  for (int sy = kept.top; sy < kept.bottom; ++sy)
    for (int sx = kept.left; sx < kept.right; ++sx) {
      const size_t at = static_cast<size_t>(sy - from.top) * oldWidth + (sx - from.left);
      if (at < was.size()) UnderAt(x, sx, sy) = was[at];
    }
  FromWindowsBelow(hwnd, x, to);
}

cairo_surface_t* Composed(XWin& x, cairo_surface_t* source, const RECT& rc) {
  const Buffer b = BufferOf(source);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(w, 1), std::max(h, 1));
  const int to = cairo_image_surface_get_stride(out);
  unsigned char* data = cairo_image_surface_get_data(out);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * to);
    for (int i = 0; i < w; ++i) {
      const int cx = rc.left + i, cy = rc.top + y;
      const size_t at = static_cast<size_t>(cy) * x.width + cx;
      const uint32_t under = cx < x.width && at < x.under.size() ? x.under[at] : 0;
      row[i] = Over(b.At(cx, cy), under);
    }
  }
  cairo_surface_mark_dirty(out);
  return out;
}

void Reshape(XWin& x, cairo_surface_t* source, const RECT& rc) {
  bool changed = false;
  if (x.drawn.size() != static_cast<size_t>(x.width) * x.height) {
    x.drawn.assign(static_cast<size_t>(x.width) * x.height, 0);
    changed = true;
  }
  const Buffer b = BufferOf(source);
  MarkDrawn(x, b, Meet(rc, RECT{0, 0, x.width, x.height}), &changed);
  if (!changed) return;
  std::vector<XRectangle> rows = RowsOfDrawn(x);
  if (x.shapeSet && SameRows(rows, x.shape)) return;
  // Without a compositor the outline cuts the window out; with one, only the mouse needs telling.
  XShapeCombineRectangles(Dpy(), x.xid, x.shaped ? ShapeBounding : ShapeInput, 0, 0, rows.data(),
                          static_cast<int>(rows.size()), ShapeSet, YXBanded);
  x.shape.swap(rows);
  x.shapeSet = true;
}

void ShowThrough(HWND hwnd, const RECT& screen) {
  bool above = false;
  for (HWND w : BottomFirst(hwnd)) {
    above = above || w == hwnd;
    XWin* x = Find(w);
    if (!above || w == hwnd || !x->shaped) continue;
    const RECT part = Meet(screen, x->told);
    if (Empty(part)) continue;
    FromWindowsBelow(w, *x, part);
    Draw(w,
         RECT{part.left - x->told.left, part.top - x->told.top, part.right - x->told.left, part.bottom - x->told.top});
  }
}

}  // namespace qx::soui::x11
