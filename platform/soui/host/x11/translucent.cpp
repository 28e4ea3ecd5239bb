// Translucent hosts on a display: without a compositor each one is drawn over a copy of what lies
// below it (our own windows' buffers, and the screen where none of them lies, read when it maps;
// then our windows' buffers as they repaint), so that it looks as a compositor or the headless
// screen would show it; and the pixels it draws are its shape, for the eye and the mouse, as a
// layered window's are on Windows. These loops run for every frame of a dialog and its mask, before
// it shows: they walk rows of pixels, and a frame's composition reuses one surface.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "qx/draw.h"
#include "qx/soui.h"
#include "x11.h"

#include <X11/extensions/shape.h>

namespace qx::soui::x11 {

namespace {

// The pixel buffers of windows that went, kept for the windows that come: on a machine whose
// fresh pages fault slowly (a few milliseconds a megabyte on a loaded VM), a dialog's first frame
// would wait for its mask's buffers and its own.
template <class T>
class Spares {
 public:
  // `v` holds `n` without a new allocation when a kept buffer is large enough: the smallest such.
  void Fit(std::vector<T>& v, size_t n) {
    if (v.capacity() >= n) return;
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->capacity() >= n && (best == kept_.end() || it->capacity() < best->capacity())) best = it;
    if (best == kept_.end()) return;
    v.swap(*best);
    if (!best->capacity()) kept_.erase(best);
  }
  void Keep(std::vector<T>& v) {
    if (!v.capacity()) return;
    kept_.push_back(std::move(v));
    v = std::vector<T>();
    if (kept_.size() <= kMost) return;
    kept_.erase(std::min_element(kept_.begin(), kept_.end(), [](const std::vector<T>& a, const std::vector<T>& b) {
      return a.capacity() < b.capacity();
    }));
  }

 private:
  static constexpr size_t kMost = 4;  // a dialog and its mask
  std::vector<std::vector<T>> kept_;
};

Spares<uint32_t>& PixelSpares() {
  static Spares<uint32_t> spares;
  return spares;
}

Spares<uint8_t>& MarkSpares() {
  static Spares<uint8_t> spares;
  return spares;
}

// A host's back buffer, premultiplied 0xAARRGGBB.
struct Buffer {
  const unsigned char* data = nullptr;
  int stride = 0, width = 0, height = 0;
  const uint32_t* Row(int y) const { return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride); }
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

// A premultiplied pixel over an opaque 0x00RRGGBB one: each channel s + d * (255 - a) / 255, the
// quotient rounded as (x + 127) / 255, which the multiply and shift give exactly below 65153.
inline uint32_t Over(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24;
  if (a == 255) return src & 0xFFFFFFu;
  if (a == 0) return dst;
  const uint32_t keep = 255 - a;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= std::min<uint32_t>(255, s + (((d * keep + 127) * 0x8081u) >> 23)) << shift;
  }
  return out;
}

RECT Meet(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return RECT{};
  return r;
}

bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

RECT Shifted(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// The window's rectangle on the screen, as far as its buffer reaches.
RECT BufferOnScreen(const XWin& x, const Buffer& b) {
  return RECT{x.told.left, x.told.top, x.told.left + b.width, x.told.top + b.height};
}

// Our mapped windows and `self` (mapped or about to be), bottom first, as the layer stacks them.
std::vector<HWND> BottomFirst(HWND self) {
  std::vector<HWND> order;
  for (HWND h = GetWindow(GetDesktopWindow(), GW_HWNDFIRST); h; h = GetWindow(h, GW_HWNDNEXT))
    if (XWin* x = Find(h); x && (x->mapped || h == self)) order.push_back(h);
  std::reverse(order.begin(), order.end());
  return order;
}

uint32_t* UnderAt(XWin& x, int sx, int sy) {
  return &x.under[static_cast<size_t>(sy - x.told.top) * x.width + (sx - x.told.left)];
}

bool HasUnder(const XWin& x) { return x.under.size() == static_cast<size_t>(x.width) * x.height; }

// Where our windows below `hwnd` meet `area` (screen coordinates), they give what it lies over:
// each one as it shows itself.
void FromWindowsBelow(HWND hwnd, XWin& x, const RECT& area) {
  if (!HasUnder(x)) return;
  for (HWND w : BottomFirst(hwnd)) {
    if (w == hwnd) return;
    XWin* below = Find(w);
    Buffer b;
    if (!BufferOf(w, &b)) continue;
    const RECT part = Meet(Meet(area, x.told), Meet(below->told, BufferOnScreen(*below, b)));
    if (Empty(part)) continue;
    const bool translucent = Translucent(w), overItsCopy = below->shaped && HasUnder(*below);
    const int n = part.right - part.left;
    for (int sy = part.top; sy < part.bottom; ++sy) {
      const uint32_t* src = b.Row(sy - below->told.top) + (part.left - below->told.left);
      uint32_t* dst = UnderAt(x, part.left, sy);
      if (!translucent) {
        for (int i = 0; i < n; ++i) dst[i] = src[i] & 0xFFFFFFu;
      } else if (overItsCopy) {
        const uint32_t* lower = UnderAt(*below, part.left, sy);
        for (int i = 0; i < n; ++i) dst[i] = Over(src[i], lower[i]);
      } else {
        for (int i = 0; i < n; ++i) dst[i] = Over(src[i], dst[i]);
      }
    }
  }
}

// `from` less `cut`: at most four pieces.
void Subtract(const RECT& from, const RECT& cut, std::vector<RECT>* out) {
  const RECT inner = Meet(from, cut);
  if (Empty(inner)) return out->push_back(from);
  const RECT pieces[] = {{from.left, from.top, from.right, inner.top},
                         {from.left, inner.bottom, from.right, from.bottom},
                         {from.left, inner.top, inner.left, inner.bottom},
                         {inner.right, inner.top, from.right, inner.bottom}};
  for (const RECT& p : pieces)
    if (!Empty(p)) out->push_back(p);
}

// The parts of `area` that none of our windows below `hwnd` covers: only the screen knows what
// lies there. (A translucent window that a compositor blends shows what lies below it.)
std::vector<RECT> Uncovered(HWND hwnd, const RECT& area) {
  std::vector<RECT> left{area};
  for (HWND w : BottomFirst(hwnd)) {
    if (w == hwnd) break;
    const XWin* below = Find(w);
    if (!Surface(w) || (Translucent(w) && !below->shaped)) continue;
    std::vector<RECT> next;
    for (const RECT& piece : left) Subtract(piece, below->told, &next);
    left.swap(next);
  }
  return left;
}

// The screen's pixels of `area` (screen coordinates, inside the window's rectangle), read from
// the root: what every client shows there now.
void FromScreen(XWin& x, const RECT& area) {
  Display* d = Dpy();
  const RECT screen{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
  const RECT part = Meet(area, screen);
  if (Empty(part)) return;
  const int w = part.right - part.left;
  XImage* image = XGetImage(d, DefaultRootWindow(d), part.left, part.top, static_cast<unsigned>(w),
                            static_cast<unsigned>(part.bottom - part.top), AllPlanes, ZPixmap);
  if (!image) return;
  // 32-bit pixels in this machine's byte order are read as they lie, any other layout through Xlib.
  const bool direct = image->bits_per_pixel == 32 &&
                      image->byte_order == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst);
  for (int sy = part.top; sy < part.bottom; ++sy) {
    uint32_t* dst = UnderAt(x, part.left, sy);
    const int y = sy - part.top;
    if (direct) {
      const auto* row = reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
      for (int i = 0; i < w; ++i) dst[i] = row[i] & 0xFFFFFFu;
    } else {
      for (int i = 0; i < w; ++i) dst[i] = static_cast<uint32_t>(XGetPixel(image, i, y)) & 0xFFFFFFu;
    }
  }
  XDestroyImage(image);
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
  const size_t size = static_cast<size_t>(x.width) * x.height;
  if (!x.mapped) {
    PixelSpares().Fit(x.under, size);
    x.under.assign(size, 0);
    for (const RECT& piece : Uncovered(hwnd, to)) FromScreen(x, piece);
    FromWindowsBelow(hwnd, x, to);
    return;
  }
  std::vector<uint32_t> was;
  was.swap(x.under);
  PixelSpares().Fit(x.under, size);
  x.under.assign(size, 0);
  for (const RECT& piece : Uncovered(hwnd, to)) FromScreen(x, piece);
  // The screen under the old rectangle shows the window itself: there the old copy stays.
  const RECT kept = Meet(from, to);
  const int oldWidth = from.right - from.left;
  for (int sy = kept.top; sy < kept.bottom; ++sy)
    for (int sx = kept.left; sx < kept.right; ++sx) {
      const size_t at = static_cast<size_t>(sy - from.top) * oldWidth + (sx - from.left);
      if (at < was.size()) *UnderAt(x, sx, sy) = was[at];
    }
  FromWindowsBelow(hwnd, x, to);
}

cairo_surface_t* Composed(XWin& x, cairo_surface_t* source, const RECT& rc) {
  cairo_surface_t* out = x.composed.get();
  if (!out || cairo_image_surface_get_width(out) != x.width || cairo_image_surface_get_height(out) != x.height) {
    const size_t size = static_cast<size_t>(x.width) * x.height;
    x.composed.reset();
    PixelSpares().Fit(x.composedPixels, size);
    x.composedPixels.resize(size);
    x.composed.reset(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(x.composedPixels.data()),
                                                         CAIRO_FORMAT_RGB24, x.width, x.height, x.width * 4));
    out = x.composed.get();
  }
  const Buffer b = BufferOf(source);
  const RECT part = Meet(rc, RECT{0, 0, std::min(x.width, b.width), std::min(x.height, b.height)});
  if (Empty(part) || !HasUnder(x)) return out;
  cairo_surface_flush(out);
  const int stride = cairo_image_surface_get_stride(out), n = part.right - part.left;
  unsigned char* data = cairo_image_surface_get_data(out);
  for (int y = part.top; y < part.bottom; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride) + part.left;
    const uint32_t* src = b.Row(y) + part.left;
    const uint32_t* under = &x.under[static_cast<size_t>(y) * x.width + part.left];
    for (int i = 0; i < n; ++i) row[i] = Over(src[i], under[i]);
  }
  cairo_surface_mark_dirty_rectangle(out, part.left, part.top, n, part.bottom - part.top);
  return out;
}

RECT Reshape(XWin& x, cairo_surface_t* source, const RECT& rc) {
  bool changed = false;
  if (x.drawn.size() != static_cast<size_t>(x.width) * x.height) {
    MarkSpares().Fit(x.drawn, static_cast<size_t>(x.width) * x.height);
    x.drawn.assign(static_cast<size_t>(x.width) * x.height, 0);
    changed = true;
  }
  const Buffer b = BufferOf(source);
  const RECT part = Meet(rc, RECT{0, 0, std::min(x.width, b.width), std::min(x.height, b.height)});
  RECT box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (int y = part.top; y < part.bottom; ++y) {
    const uint32_t* src = b.Row(y);
    uint8_t* was = &x.drawn[static_cast<size_t>(y) * x.width];
    for (int i = part.left; i < part.right; ++i) {
      const uint8_t drawn = (src[i] >> 24) != 0;
      if (was[i] != drawn) was[i] = drawn, changed = true;
      if (!drawn) continue;
      box.left = std::min<LONG>(box.left, i), box.right = std::max<LONG>(box.right, i + 1);
      box.top = std::min<LONG>(box.top, y), box.bottom = y + 1;
    }
  }
  if (Empty(box)) box = RECT{};
  if (!changed) return box;
  std::vector<XRectangle> rows = RowsOfDrawn(x);
  if (x.shapeSet && SameRows(rows, x.shape)) return box;
  // Without a compositor the outline cuts the window out; with one, only the mouse needs telling.
  XShapeCombineRectangles(Dpy(), x.xid, x.shaped ? ShapeBounding : ShapeInput, 0, 0, rows.data(),
                          static_cast<int>(rows.size()), ShapeSet, YXBanded);
  x.shape.swap(rows);
  x.shapeSet = true;
  return box;
}

RECT ShownArea(const XWin& x) {
  if (!x.shaped || !x.shapeSet) return x.told;
  RECT box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const XRectangle& r : x.shape) {
    box.left = std::min<LONG>(box.left, r.x), box.right = std::max<LONG>(box.right, r.x + r.width);
    box.top = std::min<LONG>(box.top, r.y), box.bottom = std::max<LONG>(box.bottom, r.y + r.height);
  }
  return Empty(box) ? RECT{} : Shifted(box, x.told.left, x.told.top);
}

void Release(XWin& x) {
  x.composed.reset();
  PixelSpares().Keep(x.under);
  PixelSpares().Keep(x.composedPixels);
  MarkSpares().Keep(x.drawn);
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
    Draw(w, Shifted(part, -x->told.left, -x->told.top));
  }
}

void Uncover(const RECT& screen) {
  // A compositor keeps every window's pixels: nothing below lost any, and a copy of a whole main
  // window here costs a fresh shared-memory image (tens of milliseconds on a loaded machine) before
  // the next dialog can open.
  if (Compositing()) return;
  for (HWND w : BottomFirst(nullptr)) {
    XWin* x = Find(w);
    const RECT part = Meet(screen, x->told);
    if (Empty(part)) continue;
    if (x->shaped) FromWindowsBelow(w, *x, part);
    Draw(w, Shifted(part, -x->told.left, -x->told.top));
  }
}

}  // namespace qx::soui::x11
