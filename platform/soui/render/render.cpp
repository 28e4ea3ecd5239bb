// The toolkit's render factory and render target over Cairo, with its bitmaps, regions, fonts,
// pens, brushes, the named image decoders and the component manager.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

#include "SComMgr.h"
#include "SRender-i.h"
#include "qx/draw.h"

namespace SOUI {
namespace {

using qx::draw::Canvas;

template <class I, OBJTYPE kType>
class RenderObj : public TObjRefImpl<I> {
 public:
  explicit RenderObj(IRenderFactory* factory) : factory_(factory) {}
  IRenderFactory* GetRenderFactory() const override { return factory_; }
  OBJTYPE ObjectType() const override { return kType; }

 private:
  IRenderFactory* factory_;
};

class Pen : public RenderObj<IPen, OT_PEN> {
 public:
  Pen(IRenderFactory* f, int style, COLORREF cr, int width)
      : RenderObj(f), style_(style), color_(cr), width_(std::max(width, 1)) {}
  int GetWidth() const override { return width_; }
  int GetStyle() const override { return style_; }
  COLORREF GetColor() const override { return color_; }
  void SetColor(COLORREF cr) override { color_ = cr; }

 private:
  int style_;
  COLORREF color_;
  int width_;
};

class Brush : public RenderObj<IBrush, OT_BRUSH> {
 public:
  Brush(IRenderFactory* f, COLORREF cr) : RenderObj(f), color_(cr) {}
  COLORREF GetColor() const override { return color_; }

 private:
  COLORREF color_;
};

class Font : public RenderObj<IFont, OT_FONT> {
 public:
  Font(IRenderFactory* f, const LOGFONTW& lf) : RenderObj(f) { UpdateFont(&lf); }
  const LOGFONTW* LogFont() const override { return &lf_; }
  LPCWSTR FamilyName() const override { return lf_.lfFaceName; }
  int TextSize() const override { return qx::draw::EmSizePx(lf_); }
  BOOL IsBold() const override { return lf_.lfWeight >= 600; }
  BOOL IsUnderline() const override { return lf_.lfUnderline != 0; }
  BOOL IsItalic() const override { return lf_.lfItalic != 0; }
  BOOL IsStrikeOut() const override { return lf_.lfStrikeOut != 0; }
  BOOL UpdateFont(const LOGFONTW* lf) override {
    if (!lf) return FALSE;
    lf_ = *lf;
    lf_.lfFaceName[LF_FACESIZE - 1] = 0;
    return TRUE;
  }

 private:
  LOGFONTW lf_{};
};

class ImgFrame : public IImgFrame {
 public:
  explicit ImgFrame(qx::draw::Frame f) : frame_(std::move(f)) {
    qx::draw::Premultiply(frame_.pixels.data(), frame_.pixels.data(), frame_.pixels.size());
  }
  BOOL GetSize(UINT* w, UINT* h) override {
    if (w) *w = UINT(frame_.width);
    if (h) *h = UINT(frame_.height);
    return TRUE;
  }
  const VOID* GetPixels() const override { return frame_.pixels.data(); }
  int GetDelay() override { return frame_.delayMs; }

 private:
  qx::draw::Frame frame_;
};

class ImgX : public TObjRefImpl<IImgX> {
 public:
  explicit ImgX(std::wstring decoder) : decoder_(std::move(decoder)) {}
  int LoadFromMemory(void* buf, size_t len) override {
    frames_.clear();
    qx::draw::Decoded d = qx::draw::DecodeByName(decoder_, static_cast<const uint8_t*>(buf), len);
    if (!d.ok()) return 0;
    for (auto& f : d.frames) frames_.emplace_back(std::move(f));
    return int(frames_.size());
  }
  int LoadFromFile(LPCWSTR path) override {
    frames_.clear();
    std::vector<uint8_t> bytes;
    DWORD error = 0;
    if (!path || !qx::draw::ReadWindowsFile(path, &bytes, &error)) return 0;
    return LoadFromMemory(bytes.data(), bytes.size());
  }
  UINT GetFrameCount() override { return UINT(frames_.size()); }
  IImgFrame* GetFrame(UINT i) override { return i < frames_.size() ? &frames_[i] : nullptr; }

 private:
  std::wstring decoder_;
  std::vector<ImgFrame> frames_;
};

class DecoderFactory : public TObjRefImpl<IImgDecoderFactory> {
 public:
  explicit DecoderFactory(std::wstring name) : name_(std::move(name)) {}
  BOOL CreateImgX(IImgX** out) override {
    if (!out) return FALSE;
    *out = new ImgX(name_);
    return TRUE;
  }
  LPCWSTR GetDescription() const override { return name_.c_str(); }

 private:
  std::wstring name_;
};

class Bitmap : public RenderObj<IBitmap, OT_BITMAP> {
 public:
  explicit Bitmap(IRenderFactory* f) : RenderObj(f), surface_(qx::draw::NewSurface(0, 0)) {}
  ~Bitmap() override { cairo_surface_destroy(surface_); }

  HRESULT Init(int w, int h, const LPVOID bits) override {
    if (w < 0 || h < 0 || !qx::draw::WithinLimits(uint64_t(std::max(w, 1)), uint64_t(std::max(h, 1)), 1))
      return E_INVALIDARG;
    Replace(qx::draw::SurfaceFromPixels(static_cast<const uint32_t*>(bits), w, h, true));
    return S_OK;
  }
  HRESULT Init2(IImgFrame* frame) override {
    if (!frame) return E_INVALIDARG;
    UINT w = 0, h = 0;
    frame->GetSize(&w, &h);
    return Init(int(w), int(h), const_cast<VOID*>(frame->GetPixels()));
  }
  HRESULT LoadFromFile(LPCWSTR path) override {
    std::vector<uint8_t> bytes;
    DWORD error = 0;
    if (!path || !qx::draw::ReadWindowsFile(path, &bytes, &error)) return E_FAIL;
    return LoadFromMemory(bytes.data(), bytes.size());
  }
  HRESULT LoadFromMemory(LPBYTE buf, size_t len) override {
    CAutoRefPtr<IImgX> img;
    IImgDecoderFactory* dec = GetRenderFactory() ? GetRenderFactory()->GetImgDecoderFactory() : nullptr;
    if (dec) {
      dec->CreateImgX(&img);
    } else {
      img.Attach(new ImgX(L"imgdecoder-gdip"));
    }
    if (!img || img->LoadFromMemory(buf, len) == 0) return E_FAIL;
    return Init2(img->GetFrame(0));
  }
  UINT Width() const override { return UINT(cairo_image_surface_get_width(surface_)); }
  UINT Height() const override { return UINT(cairo_image_surface_get_height(surface_)); }
  SIZE Size() const override { return SIZE{LONG(Width()), LONG(Height())}; }
  LPVOID GetPixelBits() override {
    cairo_surface_flush(surface_);
    return cairo_image_surface_get_data(surface_);
  }
  LPVOID LockPixelBits() override { return GetPixelBits(); }
  void UnlockPixelBits(LPVOID) override { cairo_surface_mark_dirty(surface_); }
  HRESULT Scale(IBitmap** out, int w, int h, int filter) override {
    if (!out || w <= 0 || h <= 0) return E_INVALIDARG;
    auto* b = new Bitmap(GetRenderFactory());
    cairo_surface_t* s = qx::draw::NewSurface(w, h);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, double(w) / std::max<UINT>(Width(), 1), double(h) / std::max<UINT>(Height(), 1));
    cairo_set_source_surface(cr, Surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), qx::draw::FilterFor(filter));
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    b->Replace(s);
    *out = b;
    return S_OK;
  }
  // The surface with the caller's pixel writes taken in.
  cairo_surface_t* Surface() {
    cairo_surface_mark_dirty(surface_);
    return surface_;
  }

 private:
  void Replace(cairo_surface_t* s) {
    cairo_surface_destroy(surface_);
    surface_ = s;
  }
  cairo_surface_t* surface_;
};

class Region : public RenderObj<IRegion, OT_RGN> {
 public:
  explicit Region(IRenderFactory* f) : RenderObj(f) {}
  void CombineRect(LPCRECT r, int mode) override {
    if (!r) return;
    // A rectangle, or two intersected, is still one: kept as its box, its mask made only when
    // asked for, and clips of it need none.
    if (mode == RGN_COPY || (mode == RGN_AND && isRect_)) return SetRect(mode == RGN_COPY ? *r : Meet(rect_, *r));
    qx::draw::ShapeSpec s;
    s.rect = *r;
    Combine(s, mode);
  }
  void CombineRoundRect(LPCRECT r, POINT radii, int mode) override {
    if (r && (radii.x <= 0 || radii.y <= 0)) return CombineRect(r, mode);
    if (!r) return;
    qx::draw::ShapeSpec s;
    s.shape = qx::draw::Shape::RoundRect;
    s.rect = *r;
    s.radii = radii;
    Combine(s, mode);
  }
  void CombineEllipse(LPCRECT r, int mode) override {
    if (!r) return;
    qx::draw::ShapeSpec s;
    s.shape = qx::draw::Shape::Ellipse;
    s.rect = *r;
    Combine(s, mode);
  }
  void CombinePolygon(const POINT* pts, int count, int polygonMode, int mode) override {
    if (!pts || count < 3) return;
    qx::draw::ShapeSpec s;
    s.shape = qx::draw::Shape::Polygon;
    s.points.assign(pts, pts + count);
    s.winding = polygonMode == 2;  // WINDING
    Combine(s, mode);
  }
  void CombineRgn(const IRegion* other, int mode) override {
    auto* o = dynamic_cast<const Region*>(other);
    if (o && o->isRect_ && (mode == RGN_COPY || (mode == RGN_AND && isRect_)))
      return SetRect(mode == RGN_COPY ? o->rect_ : Meet(rect_, o->rect_));
    mask_ = qx::draw::CombineMasks(mask(), o ? o->mask() : nullptr, mode);
    isRect_ = false;
  }
  BOOL PtInRegion(POINT pt) const override {
    const qx::draw::Mask* m = mask();
    return m && m->At(pt.x, pt.y) >= 128;
  }
  BOOL RectInRegion(LPCRECT r) const override {
    const qx::draw::Mask* m = mask();
    if (!r || !m) return FALSE;
    for (LONG y = std::max(r->top, LONG(m->y)); y < std::min(r->bottom, LONG(m->y + m->h)); ++y)
      for (LONG x = std::max(r->left, LONG(m->x)); x < std::min(r->right, LONG(m->x + m->w)); ++x)
        if (m->At(x, y) >= 128) return TRUE;
    return FALSE;
  }
  void GetRgnBox(LPRECT r) const override {
    if (r) *r = isRect_ ? rect_ : mask_ ? mask_->Box() : RECT{0, 0, 0, 0};
  }
  BOOL IsEmpty() const override {
    if (isRect_) return rect_.right <= rect_.left;
    return !mask_ || mask_->Empty();
  }
  void Offset(POINT pt) override {
    if (isRect_) {
      if (rect_.right > rect_.left)
        SetRect(RECT{rect_.left + pt.x, rect_.top + pt.y, rect_.right + pt.x, rect_.bottom + pt.y});
    } else if (mask_) {
      mask_ = qx::draw::OffsetMask(mask_.get(), pt.x, pt.y);
    }
  }
  void Clear() override {
    mask_.reset();
    isRect_ = false;
  }

  const qx::draw::Mask* mask() const {
    if (isRect_ && !mask_) mask_ = qx::draw::RectMask(rect_);
    return mask_.get();
  }
  void SetMask(qx::draw::MaskPtr m) {
    mask_ = std::move(m);
    isRect_ = false;
  }
  // The region is exactly its box (`box` set), made of rectangles only.
  bool IsRect(RECT* box) const {
    if (isRect_) *box = rect_;
    return isRect_;
  }

 private:
  static RECT Meet(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
  }
  void SetRect(const RECT& r) {
    rect_ = (r.right <= r.left || r.bottom <= r.top) ? RECT{0, 0, 0, 0} : r;
    mask_.reset();
    isRect_ = true;
  }
  void Combine(const qx::draw::ShapeSpec& s, int mode) {
    auto shape = qx::draw::MaskOfShape(s);
    mask_ = qx::draw::CombineMasks(mask(), shape.get(), mode);
    isRect_ = false;
  }
  mutable qx::draw::MaskPtr mask_;  // made from rect_ on demand while the region is one rectangle
  RECT rect_{};
  bool isRect_ = false;
};

RECT Offset(const RECT& r, POINT o) { return RECT{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y}; }
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) r = RECT{0, 0, 0, 0};
  return r;
}
LONG W(const RECT& r) { return r.right - r.left; }
LONG H(const RECT& r) { return r.bottom - r.top; }

// Draws src (a part of surface) into dst as mode says, on a cr already clipped and translated.
void DrawPart(cairo_t* cr, cairo_surface_t* surface, const RECT& src, const RECT& dst, int mode, int filter,
              BYTE alpha) {
  if (W(src) <= 0 || H(src) <= 0 || W(dst) <= 0 || H(dst) <= 0) return;
  int sw = cairo_image_surface_get_width(surface), sh = cairo_image_surface_get_height(surface);
  bool whole = src.left == 0 && src.top == 0 && W(src) == sw && H(src) == sh;
  cairo_surface_t* part = surface;
  if (!whole) {
    // A copy of the part, so scaling never pulls in pixels from outside it.
    RECT in = Intersect(src, RECT{0, 0, sw, sh});
    part = qx::draw::NewSurface(W(src), H(src));
    cairo_t* pc = cairo_create(part);
    cairo_set_source_surface(pc, surface, -src.left, -src.top);
    cairo_rectangle(pc, in.left - src.left, in.top - src.top, W(in), H(in));
    cairo_fill(pc);
    cairo_destroy(pc);
  }
  cairo_save(cr);
  cairo_rectangle(cr, dst.left, dst.top, W(dst), H(dst));
  cairo_clip(cr);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(part);
  cairo_matrix_t m;
  if (mode == EM_STRETCH) {
    cairo_matrix_init_scale(&m, double(W(src)) / W(dst), double(H(src)) / H(dst));
    cairo_matrix_translate(&m, -dst.left, -dst.top);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pat, qx::draw::FilterFor(filter));
  } else {
    cairo_matrix_init_translate(&m, -dst.left, -dst.top);
    cairo_pattern_set_extend(pat, mode == EM_TILE ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_NONE);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
  }
  cairo_pattern_set_matrix(pat, &m);
  cairo_set_source(cr, pat);
  if (alpha == 0xFF)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, alpha / 255.0);
  cairo_pattern_destroy(pat);
  cairo_restore(cr);
  if (!whole) cairo_surface_destroy(part);
}

class RenderTarget : public TObjRefImpl<IRenderTarget> {
 public:
  RenderTarget(IRenderFactory* factory, int w, int h)
      : factory_(factory), canvas_(std::make_shared<Canvas>(qx::draw::NewSurface(w, h))) {
    SelectDefaultObject(OT_PEN, nullptr);
    SelectDefaultObject(OT_BRUSH, nullptr);
    SelectDefaultObject(OT_FONT, nullptr);
  }

  IRenderFactory* GetRenderFactory() override { return factory_; }
  HRESULT CreatePen(int style, COLORREF cr, int width, IPen** out) override {
    return factory_->CreatePen(out, style, cr, width) ? S_OK : E_FAIL;
  }
  HRESULT CreateSolidColorBrush(COLORREF cr, IBrush** out) override {
    return factory_->CreateSolidColorBrush(out, cr) ? S_OK : E_FAIL;
  }
  HRESULT CreateRegion(IRegion** out) override { return factory_->CreateRegion(out) ? S_OK : E_FAIL; }
  HRESULT Resize(SIZE sz) override {
    canvas_->Reset(qx::draw::NewSurface(sz.cx, sz.cy));
    return S_OK;
  }
  SIZE GetSize() override { return SIZE{canvas_->width(), canvas_->height()}; }

  HRESULT OffsetViewportOrg(int x, int y, LPPOINT old) override {
    if (old) *old = canvas_->origin;
    canvas_->origin.x += x;
    canvas_->origin.y += y;
    return S_OK;
  }
  HRESULT GetViewportOrg(LPPOINT pt) override {
    if (pt) *pt = canvas_->origin;
    return S_OK;
  }
  HRESULT SetViewportOrg(POINT pt) override {
    canvas_->origin = pt;
    return S_OK;
  }

  HRESULT PushClipRect(LPCRECT r, UINT mode) override {
    if (!r) return E_INVALIDARG;
    RECT dev = Offset(*r, canvas_->origin);
    const Canvas::Clip& cur = canvas_->CurrentClip();
    if (mode == RGN_AND) {
      canvas_->PushClip(Canvas::Clip{Intersect(cur.box, dev), cur.mask});
    } else if (mode == RGN_COPY) {
      canvas_->PushClip(Canvas::Clip{Intersect(dev, Full()), nullptr});
    } else {
      PushMaskClip(qx::draw::RectMask(dev).get(), mode);
    }
    return S_OK;
  }
  HRESULT PushClipRegion(IRegion* rgn, UINT mode) override {
    auto* region = dynamic_cast<Region*>(rgn);
    if (!region) return E_INVALIDARG;
    RECT box;
    if ((mode == RGN_AND || mode == RGN_COPY) && region->IsRect(&box)) return PushClipRect(&box, mode);
    auto dev = qx::draw::OffsetMask(region->mask(), canvas_->origin.x, canvas_->origin.y);
    PushMaskClip(dev.get(), mode);
    return S_OK;
  }
  HRESULT PopClip() override { return canvas_->PopClip() ? S_OK : E_FAIL; }
  HRESULT GetClipBox(LPRECT prc) override {
    if (!prc) return E_INVALIDARG;
    const Canvas::Clip& c = canvas_->CurrentClip();
    RECT box = c.box;
    if (c.mask) box = Intersect(box, c.mask->Box());
    POINT neg{-canvas_->origin.x, -canvas_->origin.y};
    *prc = (W(box) > 0 && H(box) > 0) ? Offset(box, neg) : RECT{0, 0, 0, 0};
    return S_OK;
  }
  HRESULT GetClipRegion(IRegion** out) override {
    if (!out) return E_INVALIDARG;
    auto* r = new Region(factory_);
    const Canvas::Clip& c = canvas_->CurrentClip();
    auto box = qx::draw::RectMask(c.box);
    auto m = c.mask ? qx::draw::CombineMasks(box.get(), c.mask.get(), RGN_AND) : box;
    r->SetMask(qx::draw::OffsetMask(m.get(), -canvas_->origin.x, -canvas_->origin.y));
    *out = r;
    return S_OK;
  }

  HRESULT PushLayer(LPCRECT r, BYTE alpha) override {
    RECT dev = r ? Offset(*r, canvas_->origin) : Full();
    return canvas_->PushLayer(dev, alpha) ? S_OK : E_FAIL;
  }
  HRESULT PopLayer() override { return canvas_->PopLayer() ? S_OK : E_FAIL; }

  HRESULT FillSolidRect(LPCRECT r, COLORREF cr) override {
    return Fill(r, cr, [&](cairo_t* c) { cairo_rectangle(c, r->left, r->top, W(*r), H(*r)); });
  }
  HRESULT ClearRect(LPCRECT r, COLORREF cr) override {
    if (!r) return E_INVALIDARG;
    Canvas::Paint p(*canvas_);
    cairo_set_operator(p.cr(), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(p.cr(), (cr & 0xFF) / 255.0, ((cr >> 8) & 0xFF) / 255.0, ((cr >> 16) & 0xFF) / 255.0,
                          (cr >> 24) / 255.0);
    cairo_rectangle(p.cr(), r->left, r->top, W(*r), H(*r));
    cairo_fill(p.cr());
    return S_OK;
  }
  HRESULT FillRectangle(LPCRECT r) override { return FillSolidRect(r, brush_->GetColor()); }
  HRESULT DrawRectangle(LPCRECT r) override {
    return Stroke(r, [&](cairo_t* c, double in) {
      cairo_rectangle(c, r->left + in, r->top + in, W(*r) - 2 * in, H(*r) - 2 * in);
    });
  }
  HRESULT FillRoundRect(LPCRECT r, POINT pt) override { return FillSolidRoundRect(r, pt, brush_->GetColor()); }
  HRESULT DrawRoundRect(LPCRECT r, POINT pt) override {
    return Stroke(r, [&](cairo_t* c, double in) {
      qx::draw::RoundRectPath(c, r->left + in, r->top + in, W(*r) - 2 * in, H(*r) - 2 * in, pt.x - in, pt.y - in);
    });
  }
  HRESULT FillSolidRoundRect(LPCRECT r, POINT pt, COLORREF cr) override {
    return Fill(r, cr, [&](cairo_t* c) { qx::draw::RoundRectPath(c, r->left, r->top, W(*r), H(*r), pt.x, pt.y); });
  }
  HRESULT FillEllipse(LPCRECT r) override { return FillSolidEllipse(r, brush_->GetColor()); }
  HRESULT DrawEllipse(LPCRECT r) override {
    return Stroke(r, [&](cairo_t* c, double in) {
      qx::draw::EllipsePath(c, r->left + in, r->top + in, W(*r) - 2 * in, H(*r) - 2 * in);
    });
  }
  HRESULT FillSolidEllipse(LPCRECT r, COLORREF cr) override {
    return Fill(r, cr, [&](cairo_t* c) { qx::draw::EllipsePath(c, r->left, r->top, W(*r), H(*r)); });
  }
  HRESULT DrawLines(LPPOINT pts, size_t n) override {
    if (!pts || n < 2) return E_INVALIDARG;
    Canvas::Paint p(*canvas_);
    if (p.empty() || !qx::draw::SetToolkitColor(p.cr(), pen_->GetColor()) || pen_->GetStyle() == PS_NULL) return S_OK;
    int w = pen_->GetWidth();
    // Odd widths run through pixel centres, and like GDI a line covers its first pixel and not
    // its last: the ends move half a pixel back along their segments.
    double off = (w % 2) ? 0.5 : 0.0;
    std::vector<std::pair<double, double>> at;
    for (size_t i = 0; i < n; ++i) at.push_back({pts[i].x + off, pts[i].y + off});
    // Moves point i half a pixel along the segment from point j (negative: towards j).
    auto shift = [&](size_t i, size_t j, double amount) {
      double dx = at[i].first - at[j].first, dy = at[i].second - at[j].second, len = std::hypot(dx, dy);
      if (len == 0) return;
      at[i].first += amount * dx / len;
      at[i].second += amount * dy / len;
    };
    shift(0, 1, 0.5);
    shift(n - 1, n - 2, -0.5);
    for (size_t i = 0; i < n; ++i) {
      if (i == 0)
        cairo_move_to(p.cr(), at[i].first, at[i].second);
      else
        cairo_line_to(p.cr(), at[i].first, at[i].second);
    }
    cairo_set_line_width(p.cr(), w);
    cairo_set_line_cap(p.cr(), CAIRO_LINE_CAP_BUTT);
    cairo_stroke(p.cr());
    return S_OK;
  }

  IRenderObj* GetCurrentObject(OBJTYPE t) override {
    switch (t) {
      case OT_PEN:
        return pen_;
      case OT_BRUSH:
        return brush_;
      case OT_FONT:
        return font_;
      default:
        return nullptr;
    }
  }
  HRESULT SelectObject(IRenderObj* obj, IRenderObj** old) override {
    if (!obj) return E_INVALIDARG;
    switch (obj->ObjectType()) {
      case OT_PEN:
        return Swap(pen_, dynamic_cast<IPen*>(obj), old);
      case OT_BRUSH:
        return Swap(brush_, dynamic_cast<IBrush*>(obj), old);
      case OT_FONT:
        return Swap(font_, dynamic_cast<IFont*>(obj), old);
      default:
        return E_INVALIDARG;
    }
  }
  HRESULT SelectDefaultObject(OBJTYPE t, IRenderObj** old) override {
    switch (t) {
      case OT_PEN: {
        CAutoRefPtr<IPen> pen;
        factory_->CreatePen(&pen, PS_SOLID, RGBA(0, 0, 0, 0xFF), 1);
        return Swap(pen_, pen.Get(), old);
      }
      case OT_BRUSH: {
        CAutoRefPtr<IBrush> brush;
        factory_->CreateSolidColorBrush(&brush, RGBA(0, 0, 0, 0xFF));
        return Swap(brush_, brush.Get(), old);
      }
      case OT_FONT: {
        CAutoRefPtr<IFont> font;
        LOGFONTW lf = qx::draw::DefaultFont();
        factory_->CreateFont(&font, &lf);
        return Swap(font_, font.Get(), old);
      }
      default:
        return E_INVALIDARG;
    }
  }
  COLORREF GetTextColor() override { return textColor_; }
  COLORREF SetTextColor(COLORREF c) override {
    COLORREF old = textColor_;
    textColor_ = c;
    return old;
  }
  void SetLineSpacing(int n) override { spacing_ = n; }
  int GetLineSpacing() override { return spacing_; }

  int DrawText(LPCWSTR text, int len, LPRECT rc, UINT format) override {
    if (!text || !rc) return 0;
    std::wstring_view view(text, len < 0 ? std::wcslen(text) : size_t(len));
    if (format & DT_CALCRECT)
      return qx::draw::DrawTextOn(nullptr, *font_->LogFont(), textColor_, spacing_, view, rc, format);
    Canvas::Paint p(*canvas_);
    return qx::draw::DrawTextOn(p.empty() ? nullptr : p.cr(), *font_->LogFont(), textColor_, spacing_, view, rc,
                                format);
  }
  HRESULT MeasureText(LPCWSTR text, int len, SIZE* sz) override {
    if (!text || !sz) return E_INVALIDARG;
    *sz = qx::draw::MeasureLine(*font_->LogFont(), std::wstring_view(text, len < 0 ? std::wcslen(text) : size_t(len)));
    return S_OK;
  }
  HRESULT TextOut(int x, int y, LPCWSTR text, int len) override {
    if (!text) return E_INVALIDARG;
    std::wstring_view view(text, len < 0 ? std::wcslen(text) : size_t(len));
    SIZE sz = qx::draw::MeasureLine(*font_->LogFont(), view);
    RECT rc{x, y, x + sz.cx, y + sz.cy};
    Canvas::Paint p(*canvas_);
    if (!p.empty())
      qx::draw::DrawTextOn(p.cr(), *font_->LogFont(), textColor_, 0, view, &rc,
                           DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
    return S_OK;
  }

  HRESULT DrawBitmap(LPCRECT dst, IBitmap* bmp, int xSrc, int ySrc, BYTE alpha) override {
    if (!dst) return E_INVALIDARG;
    RECT src{xSrc, ySrc, xSrc + W(*dst), ySrc + H(*dst)};
    return DrawBitmapEx(dst, bmp, &src, MAKELONG(EM_NULL, kNone_FilterLevel), alpha);
  }
  HRESULT DrawBitmapEx(LPCRECT dst, IBitmap* bmp, LPCRECT src, UINT expendMode, BYTE alpha) override {
    auto* b = dynamic_cast<Bitmap*>(bmp);
    if (!dst || !b) return E_INVALIDARG;
    RECT s = src ? *src : RECT{0, 0, LONG(b->Width()), LONG(b->Height())};
    Canvas::Paint p(*canvas_);
    if (!p.empty()) DrawPart(p.cr(), b->Surface(), s, *dst, LOWORD(expendMode), HIWORD(expendMode), alpha);
    return S_OK;
  }
  HRESULT DrawBitmap9Patch(LPCRECT dst, IBitmap* bmp, LPCRECT src, LPCRECT margin, UINT expendMode,
                           BYTE alpha) override {
    auto* b = dynamic_cast<Bitmap*>(bmp);
    if (!dst || !b || !margin) return E_INVALIDARG;
    RECT s = src ? *src : RECT{0, 0, LONG(b->Width()), LONG(b->Height())};
    int mode = LOWORD(expendMode) == EM_TILE ? EM_TILE : EM_STRETCH;
    int filter = HIWORD(expendMode);
    // Source columns and rows: margin, middle, margin.
    LONG sx[4] = {s.left, s.left + margin->left, s.right - margin->right, s.right};
    LONG sy[4] = {s.top, s.top + margin->top, s.bottom - margin->bottom, s.bottom};
    auto shrink = [](LONG size, LONG a, LONG b, LONG* outA, LONG* outB) {
      if (a + b <= size) {
        *outA = a;
        *outB = b;
      } else {
        *outA = (a + b) > 0 ? LONG(int64_t(a) * size / (a + b)) : 0;
        *outB = size - *outA;
      }
    };
    LONG dl, dr, dt, db;
    shrink(W(*dst), margin->left, margin->right, &dl, &dr);
    shrink(H(*dst), margin->top, margin->bottom, &dt, &db);
    LONG dx[4] = {dst->left, dst->left + dl, dst->right - dr, dst->right};
    LONG dy[4] = {dst->top, dst->top + dt, dst->bottom - db, dst->bottom};
    Canvas::Paint p(*canvas_);
    if (p.empty()) return S_OK;
    cairo_surface_t* surface = b->Surface();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        RECT ps{sx[c], sy[r], sx[c + 1], sy[r + 1]}, pd{dx[c], dy[r], dx[c + 1], dy[r + 1]};
        bool corner = r != 1 && c != 1;
        DrawPart(p.cr(), surface, ps, pd, corner ? EM_STRETCH : mode, filter, alpha);
      }
    return S_OK;
  }
  HRESULT DrawIconEx(int x, int y, HICON icon, int cx, int cy, UINT) override {
    return qx::draw::PaintIcon(*canvas_, icon, x, y, cx, cy) ? S_OK : E_FAIL;
  }
  HRESULT BitBlt(LPCRECT dst, IRenderTarget* srcRt, int xSrc, int ySrc, DWORD) override {
    auto* src = dynamic_cast<RenderTarget*>(srcRt);
    if (!dst || !src) return E_INVALIDARG;
    cairo_surface_t* s = src->canvas_->surface();
    cairo_surface_flush(s);
    POINT so = src->canvas_->origin;
    Canvas::Paint p(*canvas_);
    if (p.empty()) return S_OK;
    cairo_set_operator(p.cr(), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(p.cr(), s, dst->left - (xSrc + so.x), dst->top - (ySrc + so.y));
    cairo_rectangle(p.cr(), dst->left, dst->top, W(*dst), H(*dst));
    cairo_fill(p.cr());
    return S_OK;
  }
  HRESULT AlphaBlend(LPCRECT dst, IRenderTarget* srcRt, LPCRECT srcRect, BYTE alpha) override {
    auto* src = dynamic_cast<RenderTarget*>(srcRt);
    if (!dst || !src || !srcRect) return E_INVALIDARG;
    cairo_surface_t* s = src->canvas_->surface();
    cairo_surface_flush(s);
    RECT sr = Offset(*srcRect, src->canvas_->origin);
    Canvas::Paint p(*canvas_);
    if (!p.empty()) DrawPart(p.cr(), s, sr, *dst, EM_STRETCH, kMedium_FilterLevel, alpha);
    return S_OK;
  }
  HDC GetDC(UINT) override { return qx::draw::MakeTargetDc(canvas_, *font_->LogFont()); }
  void ReleaseDC(HDC hdc) override { ::ReleaseDC(nullptr, hdc); }
  COLORREF GetPixel(int x, int y) override {
    uint32_t v = qx::draw::PixelAt(canvas_->surface(), x, y);
    return (v & 0xFF00FF00u) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16);
  }

  std::shared_ptr<Canvas> canvas() const { return canvas_; }

 private:
  RECT Full() const { return RECT{0, 0, canvas_->width(), canvas_->height()}; }

  void PushMaskClip(const qx::draw::Mask* m, UINT mode) {
    const Canvas::Clip& cur = canvas_->CurrentClip();
    auto curMask = qx::draw::RectMask(cur.box);
    if (cur.mask) curMask = qx::draw::CombineMasks(curMask.get(), cur.mask.get(), RGN_AND);
    auto full = qx::draw::RectMask(Full());
    auto combined = qx::draw::CombineMasks(curMask.get(), m, int(mode ? mode : RGN_AND));
    combined = qx::draw::CombineMasks(full.get(), combined.get(), RGN_AND);
    RECT box = combined->a8 ? RECT{combined->x, combined->y, combined->x + combined->w, combined->y + combined->h}
                            : RECT{0, 0, 0, 0};
    canvas_->PushClip(Canvas::Clip{box, combined});
  }

  template <class F>
  HRESULT Fill(LPCRECT r, COLORREF cr, F path) {
    if (!r) return E_INVALIDARG;
    Canvas::Paint p(*canvas_);
    if (p.empty() || !qx::draw::SetToolkitColor(p.cr(), cr)) return S_OK;
    path(p.cr());
    cairo_fill(p.cr());
    return S_OK;
  }
  // Outlines stay inside the rectangle, as GDI's do: the path runs half a pen inside.
  template <class F>
  HRESULT Stroke(LPCRECT r, F path) {
    if (!r) return E_INVALIDARG;
    Canvas::Paint p(*canvas_);
    if (p.empty() || pen_->GetStyle() == PS_NULL || !qx::draw::SetToolkitColor(p.cr(), pen_->GetColor())) return S_OK;
    double w = pen_->GetWidth();
    path(p.cr(), w / 2);
    cairo_set_line_width(p.cr(), w);
    cairo_stroke(p.cr());
    return S_OK;
  }
  template <class T>
  HRESULT Swap(CAutoRefPtr<T>& slot, T* obj, IRenderObj** old) {
    if (!obj) return E_INVALIDARG;
    if (old) {
      *old = slot.Get();
      if (*old) (*old)->AddRef();
    }
    slot = obj;
    return S_OK;
  }

  IRenderFactory* factory_;
  std::shared_ptr<Canvas> canvas_;
  CAutoRefPtr<IPen> pen_;
  CAutoRefPtr<IBrush> brush_;
  CAutoRefPtr<IFont> font_;
  COLORREF textColor_ = RGBA(0, 0, 0, 0xFF);
  int spacing_ = 0;
};

class RenderFactory : public TObjRefImpl<IRenderFactory> {
 public:
  IImgDecoderFactory* GetImgDecoderFactory() override { return decoder_; }
  void SetImgDecoderFactory(IImgDecoderFactory* f) override { decoder_ = f; }
  BOOL CreateRenderTarget(IRenderTarget** out, int w, int h) override {
    if (!out || w < 0 || h < 0 || (w > 0 && h > 0 && !qx::draw::WithinLimits(uint64_t(w), uint64_t(h), 1)))
      return FALSE;
    *out = new RenderTarget(this, w, h);
    return TRUE;
  }
  BOOL CreateFont(IFont** out, const LOGFONTW* lf) override {
    if (!out || !lf) return FALSE;
    *out = new Font(this, *lf);
    return TRUE;
  }
  BOOL CreateBitmap(IBitmap** out) override {
    if (!out) return FALSE;
    *out = new Bitmap(this);
    return TRUE;
  }
  BOOL CreateRegion(IRegion** out) override {
    if (!out) return FALSE;
    *out = new Region(this);
    return TRUE;
  }
  BOOL CreatePen(IPen** out, int style, COLORREF cr, int width) override {
    if (!out) return FALSE;
    *out = new Pen(this, style, cr, width);
    return TRUE;
  }
  BOOL CreateSolidColorBrush(IBrush** out, COLORREF cr) override {
    if (!out) return FALSE;
    *out = new Brush(this, cr);
    return TRUE;
  }

 private:
  CAutoRefPtr<IImgDecoderFactory> decoder_;
};

}  // namespace

SComMgr::SComMgr(LPCWSTR pszImgDecoder) : decoder_(pszImgDecoder ? pszImgDecoder : L"imgdecoder-gdip") {}

BOOL SComMgr::CreateImgDecoder(IObjRef** ppObj) {
  if (!ppObj || !qx::draw::KnownDecoder(decoder_)) return FALSE;
  *ppObj = new DecoderFactory(decoder_);
  return TRUE;
}

BOOL SComMgr::CreateRender_Skia(IObjRef** ppObj) {
  if (!ppObj) return FALSE;
  *ppObj = new RenderFactory;
  return TRUE;
}

}  // namespace SOUI

namespace qx::draw {

std::shared_ptr<Canvas> TargetCanvas(SOUI::IRenderTarget* rt) {
  auto* t = dynamic_cast<SOUI::RenderTarget*>(rt);
  return t ? t->canvas() : nullptr;
}

}  // namespace qx::draw
