// Cairo canvases with the state of a render target or DC, and coverage masks for regions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qx/draw.h"

namespace qx::draw {
namespace {

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) r = RECT{0, 0, 0, 0};
  return r;
}
RECT Union(const RECT& a, const RECT& b) {
  if (a.right <= a.left || a.bottom <= a.top) return b;
  if (b.right <= b.left || b.bottom <= b.top) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}
bool EmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

MaskPtr NewMask(const RECT& box) {
  auto m = std::make_shared<Mask>();
  if (EmptyRect(box)) return m;
  m->x = box.left;
  m->y = box.top;
  m->w = box.right - box.left;
  m->h = box.bottom - box.top;
  m->a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, m->w, m->h);
  return m;
}

RECT MaskRect(const Mask* m) {
  if (!m || !m->a8) return RECT{0, 0, 0, 0};
  return RECT{m->x, m->y, m->x + m->w, m->y + m->h};
}

void PaintMask(cairo_t* cr, const Mask* m, int ox, int oy, cairo_operator_t op) {
  cairo_set_operator(cr, op);
  if (m && m->a8) {
    cairo_set_source_surface(cr, m->a8, m->x - ox, m->y - oy);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  }
  cairo_paint(cr);
}

}  // namespace

void RoundRectPath(cairo_t* cr, double l, double t, double w, double h, double rx, double ry) {
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  auto corner = [&](double cx, double cy, double a0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
    cairo_restore(cr);
  };
  corner(l + w - rx, t + ry, -M_PI / 2);
  corner(l + w - rx, t + h - ry, 0);
  corner(l + rx, t + h - ry, M_PI / 2);
  corner(l + rx, t + ry, M_PI);
  cairo_close_path(cr);
}

void EllipsePath(cairo_t* cr, double l, double t, double w, double h) {
  if (w <= 0 || h <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, l + w / 2, t + h / 2);
  cairo_scale(cr, w / 2, h / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

Mask::~Mask() {
  if (a8) cairo_surface_destroy(a8);
}

uint8_t Mask::At(int px, int py) const {
  if (!a8 || px < x || py < y || px >= x + w || py >= y + h) return 0;
  cairo_surface_flush(a8);
  return cairo_image_surface_get_data(a8)[size_t(py - y) * size_t(cairo_image_surface_get_stride(a8)) + size_t(px - x)];
}

bool Mask::Empty() const {
  RECT b = Box();
  return EmptyRect(b);
}

RECT Mask::Box() const {
  if (!a8) return RECT{0, 0, 0, 0};
  if (boxKnown_) return box_;
  cairo_surface_flush(a8);
  const uint8_t* d = cairo_image_surface_get_data(a8);
  int stride = cairo_image_surface_get_stride(a8);
  int l = w, t = h, r = -1, b = -1;
  // Each row from both ends: a filled shape costs a few bytes a row, not the whole mask.
  for (int yy = 0; yy < h; ++yy) {
    const uint8_t* row = d + size_t(yy) * size_t(stride);
    int first = 0;
    while (first < w && !row[first]) ++first;
    if (first == w) continue;
    int last = w - 1;
    while (!row[last]) --last;
    l = std::min(l, first);
    r = std::max(r, last);
    t = std::min(t, yy);
    b = yy;
  }
  box_ = r < 0 ? RECT{0, 0, 0, 0} : RECT{x + l, y + t, x + r + 1, y + b + 1};
  boxKnown_ = true;
  return box_;
}

MaskPtr RectMask(const RECT& r) {
  ShapeSpec s;
  s.rect = r;
  return MaskOfShape(s);
}

MaskPtr MaskOfShape(const ShapeSpec& spec) {
  RECT box = spec.rect;
  if (spec.shape == Shape::Polygon) {
    if (spec.points.empty()) return std::make_shared<Mask>();
    box = RECT{spec.points[0].x, spec.points[0].y, spec.points[0].x, spec.points[0].y};
    for (const POINT& p : spec.points) {
      box.left = std::min(box.left, p.x);
      box.top = std::min(box.top, p.y);
      box.right = std::max(box.right, p.x);
      box.bottom = std::max(box.bottom, p.y);
    }
  }
  MaskPtr m = NewMask(box);
  if (!m->a8) return m;
  cairo_t* cr = cairo_create(m->a8);
  cairo_translate(cr, -m->x, -m->y);
  double l = spec.rect.left, t = spec.rect.top, w = spec.rect.right - spec.rect.left,
         h = spec.rect.bottom - spec.rect.top;
  switch (spec.shape) {
    case Shape::Rect:
      cairo_rectangle(cr, l, t, w, h);
      break;
    case Shape::RoundRect:
      RoundRectPath(cr, l, t, w, h, spec.radii.x, spec.radii.y);
      break;
    case Shape::Ellipse:
      EllipsePath(cr, l, t, w, h);
      break;
    case Shape::Polygon:
      for (size_t i = 0; i < spec.points.size(); ++i) {
        if (i == 0)
          cairo_move_to(cr, spec.points[i].x, spec.points[i].y);
        else
          cairo_line_to(cr, spec.points[i].x, spec.points[i].y);
      }
      cairo_close_path(cr);
      cairo_set_fill_rule(cr, spec.winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      break;
  }
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  return m;
}

MaskPtr CombineMasks(const Mask* a, const Mask* b, int mode) {
  RECT ra = MaskRect(a), rb = MaskRect(b), box;
  cairo_operator_t op;
  switch (mode) {
    case RGN_AND:
      box = Intersect(ra, rb);
      op = CAIRO_OPERATOR_IN;
      break;
    case RGN_OR:
      box = Union(ra, rb);
      op = CAIRO_OPERATOR_OVER;
      break;
    case RGN_XOR:
      box = Union(ra, rb);
      op = CAIRO_OPERATOR_XOR;
      break;
    case RGN_DIFF:
      box = ra;
      op = CAIRO_OPERATOR_DEST_OUT;
      break;
    default:  // RGN_COPY
      box = rb;
      a = nullptr;
      op = CAIRO_OPERATOR_OVER;
      break;
  }
  MaskPtr m = NewMask(box);
  if (!m->a8) return m;
  cairo_t* cr = cairo_create(m->a8);
  if (a) PaintMask(cr, a, m->x, m->y, CAIRO_OPERATOR_SOURCE);
  PaintMask(cr, b, m->x, m->y, op);
  cairo_destroy(cr);
  return m;
}

MaskPtr OffsetMask(const Mask* src, int dx, int dy) {
  auto m = std::make_shared<Mask>();
  if (!src || !src->a8) return m;
  m->x = src->x + dx;
  m->y = src->y + dy;
  m->w = src->w;
  m->h = src->h;
  m->a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, m->w, m->h);
  cairo_t* cr = cairo_create(m->a8);
  cairo_set_source_surface(cr, src->a8, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return m;
}

cairo_surface_t* NewSurface(int w, int h) {
  return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 0), std::max(h, 0));
}

cairo_surface_t* SurfaceFromPixels(const uint32_t* pixels, int w, int h, bool premultiplied) {
  cairo_surface_t* s = NewSurface(w, h);
  if (!pixels || w <= 0 || h <= 0) return s;
  cairo_surface_flush(s);
  uint8_t* d = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(d + size_t(y) * size_t(stride));
    const uint32_t* in = pixels + size_t(y) * size_t(w);
    if (premultiplied)
      std::memcpy(row, in, size_t(w) * 4);
    else
      Premultiply(in, row, size_t(w));
  }
  cairo_surface_mark_dirty(s);
  return s;
}

uint32_t PixelAt(cairo_surface_t* s, int x, int y) {
  if (!s || x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s)) return 0;
  cairo_surface_flush(s);
  const uint8_t* d = cairo_image_surface_get_data(s);
  return reinterpret_cast<const uint32_t*>(d + size_t(y) * size_t(cairo_image_surface_get_stride(s)))[x];
}

cairo_surface_t* CopySurface(cairo_surface_t* s) {
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  cairo_surface_t* c = NewSurface(w, h);
  cairo_t* cr = cairo_create(c);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return c;
}

cairo_filter_t FilterFor(int level) {
  switch (level) {
    case 0:
      return CAIRO_FILTER_NEAREST;
    case 1:
      return CAIRO_FILTER_FAST;
    case 2:
      return CAIRO_FILTER_GOOD;
    default:
      return CAIRO_FILTER_BEST;
  }
}

bool SetToolkitColor(cairo_t* cr, COLORREF c) {
  uint32_t a = c >> 24;
  if (a == 0) return false;
  cairo_set_source_rgba(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, a / 255.0);
  return true;
}

Canvas::Canvas(cairo_surface_t* surface) { Reset(surface); }

Canvas::~Canvas() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

void Canvas::Reset(cairo_surface_t* surface) {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = surface;
  cr_ = cairo_create(surface_);
  width_ = cairo_image_surface_get_width(surface_);
  height_ = cairo_image_surface_get_height(surface_);
  full_ = Clip{RECT{0, 0, width_, height_}, nullptr};
  ClearState();
}

void Canvas::ClearState() {
  while (!layers_.empty()) PopLayer();
  clips_.clear();
  origin = POINT{0, 0};
}

const Canvas::Clip& Canvas::CurrentClip() const { return clips_.empty() ? full_ : clips_.back(); }

bool Canvas::PopClip() {
  if (clips_.empty()) return false;
  // A layer keeps the clips that were in force when it was pushed.
  if (!layers_.empty() && clips_.size() <= layers_.back().clipDepth) return false;
  clips_.pop_back();
  return true;
}

bool Canvas::PushLayer(const RECT& deviceRect, uint8_t alpha) {
  layers_.push_back(Layer{Intersect(deviceRect, CurrentClip().box), alpha, clips_.size()});
  cairo_push_group(cr_);
  return true;
}

bool Canvas::PopLayer() {
  if (layers_.empty()) return false;
  Layer layer = layers_.back();
  layers_.pop_back();
  clips_.resize(std::min(clips_.size(), layer.clipDepth));
  cairo_pattern_t* group = cairo_pop_group(cr_);
  {
    Paint p(*this, false);
    if (!p.empty() && !EmptyRect(layer.rect)) {
      cairo_set_source(p.cr(), group);
      cairo_rectangle(p.cr(), layer.rect.left, layer.rect.top, layer.rect.right - layer.rect.left,
                      layer.rect.bottom - layer.rect.top);
      cairo_clip(p.cr());
      cairo_paint_with_alpha(p.cr(), layer.alpha / 255.0);
    }
  }
  cairo_pattern_destroy(group);
  return true;
}

Canvas::Paint::Paint(Canvas& canvas, bool translate) : cr_(canvas.cr_) {
  const Clip& clip = canvas.CurrentClip();
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  empty_ = EmptyRect(clip.box);
  cairo_rectangle(cr_, clip.box.left, clip.box.top, clip.box.right - clip.box.left, clip.box.bottom - clip.box.top);
  cairo_clip(cr_);
  if (clip.mask && !empty_) {
    mask_ = clip.mask.get();
    cairo_push_group(cr_);
  }
  if (translate) cairo_translate(cr_, canvas.origin.x, canvas.origin.y);
}

Canvas::Paint::~Paint() {
  if (mask_) {
    cairo_pop_group_to_source(cr_);
    if (mask_->a8) cairo_mask_surface(cr_, mask_->a8, mask_->x, mask_->y);
  }
  cairo_restore(cr_);
}

}  // namespace qx::draw
