// Layout: the cascade, then block flow from the root; inline content of a block goes into Pango
// paragraphs, with inline blocks, pictures and controls as shaped placeholders inside them.
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "css.h"
#include "html.h"
#include "paint.h"
#include "qx/draw.h"

namespace qx::wke {

namespace {

std::recursive_mutex g_textLock;  // Pango's objects are not thread-safe; views may be on several threads

PangoContext* TextContext() {
  static PangoContext* context = [] {
    // The drawing layer points fontconfig at our fonts first.
    qx::draw::ResolvedFamily(qx::draw::DefaultFont());
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    FcConfig* config = FcInitLoadConfigAndFonts();
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 96.0);
    PangoContext* c = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    return c;
  }();
  return context;
}

const std::string& Family() {
  static const std::string family = qx::draw::ResolvedFamily(qx::draw::DefaultFont());
  return family;
}

PangoFontDescription* FontOf(const ComputedStyle& s) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, Family().c_str());
  pango_font_description_set_absolute_size(d, s.fontSize * PANGO_SCALE);
  pango_font_description_set_weight(d, s.fontWeight >= 600 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, s.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

bool IsAtomic(const Node& n) {
  return n.IsElement() && (n.style.display == Display::InlineBlock || n.Is("img") || n.Is("input"));
}

bool IsInlineLevel(const Node& n) {
  if (n.kind == Node::Kind::Text) return true;
  return n.IsElement() && n.style.display != Display::None && n.style.display != Display::Block;
}

void Unlay(Node& n) {
  std::vector<Node*> work{&n};
  while (!work.empty()) {
    Node* x = work.back();
    work.pop_back();
    x->laidOut = false;
    for (auto& c : x->children) work.push_back(c.get());
  }
}

void Shift(View::Impl& v, Node& n, float dx, float dy) {
  std::vector<Node*> work{&n};
  while (!work.empty()) {
    Node* x = work.back();
    work.pop_back();
    x->box.x += dx;
    x->box.y += dy;
    if (auto it = v.paragraphAt.find(x); it != v.paragraphAt.end()) {
      it->second->x += dx;
      it->second->y += dy;
    }
    for (auto& c : x->children) work.push_back(c.get());
  }
}

// A length that may be a percentage of `whole` (kept as -2 - percent by the cascade).
float Resolve(float value, float whole) { return value <= -2 ? (-2 - value) * whole / 100 : value; }

class Layouter {
 public:
  explicit Layouter(View::Impl& v) : v_(v) {}

  // Lays out a block-level element whose margin box starts at (x, y) in a containing block of
  // width cb; answers the margin box's height.
  float Block(Node& e, float x, float y, float cb, int depth) {
    if (depth > kMaxLayoutDepth) {
      Unlay(e);
      return 0;
    }
    const ComputedStyle& s = e.style;
    Edges m = s.margin;
    const Edges& b = s.border;
    const Edges& p = s.padding;
    const float frame = b.left + b.right + p.left + p.right;
    float w = s.width == kAuto ? cb - m.left - m.right - frame : Resolve(s.width, cb);
    if (s.maxWidth != kAuto) w = std::min(w, Resolve(s.maxWidth, cb));
    w = std::max({w, s.minWidth, 0.0f});
    const float free = cb - w - frame - m.left - m.right;
    if (s.width != kAuto || s.maxWidth != kAuto) {
      if (s.marginLeftAuto && s.marginRightAuto) {
        m.left = m.right = std::max(0.0f, (cb - w - frame) / 2);
      } else if (s.marginLeftAuto) {
        m.left = std::max(0.0f, free + m.left);
      }
    }
    e.box.x = x + m.left;
    e.box.y = y + m.top;
    const float cx = e.box.x + b.left + p.left, cy = e.box.y + b.top + p.top;
    float h = Children(e, cx, cy, w, depth);
    if (s.height != kAuto && s.height > -2) h = s.height;
    e.box.w = w + frame;
    e.box.h = h + b.top + b.bottom + p.top + p.bottom;
    e.laidOut = true;
    return e.box.h + m.top + m.bottom;
  }

  // An inline block, picture or control at (0, 0); its margin box's size.
  std::pair<float, float> Atomic(Node& e, float cb, int depth) {
    const ComputedStyle& s = e.style;
    const Edges& m = s.margin;
    const Edges& b = s.border;
    const Edges& p = s.padding;
    float w = s.width, h = s.height;
    if (e.Is("img")) {
      auto it = v_.imageOf.find(&e);
      const float nw = it != v_.imageOf.end() ? cairo_image_surface_get_width(it->second) : 0;
      const float nh = it != v_.imageOf.end() ? cairo_image_surface_get_height(it->second) : 0;
      if (w == kAuto) w = AttrSize(e, "width", nw);
      if (h == kAuto) h = AttrSize(e, "height", nh);
      w = Resolve(w, cb);
      e.box = {m.left, m.top, w + b.left + b.right + p.left + p.right, h + b.top + b.bottom + p.top + p.bottom};
    } else if (e.Is("input")) {
      if (w == kAuto) w = 150;
      w = Resolve(w, cb);
      if (h == kAuto) h = LineHeight(s);
      e.box = {m.left, m.top, w + b.left + b.right + p.left + p.right, h + b.top + b.bottom + p.top + p.bottom};
    } else {
      const float frame = b.left + b.right + p.left + p.right;
      float inner = w == kAuto ? std::max(0.0f, cb - m.left - m.right - frame) : Resolve(w, cb);
      // Shrinking lays the content out twice: nested ones would cost twice per level, so only a
      // few levels shrink, and a block inside inline content keeps the whole width.
      if (w == kAuto && s.display == Display::InlineBlock && shrinking_ < kMaxShrinkNesting) {
        ++shrinking_;
        inner = std::min(inner, Shrink(e, inner, depth));
        --shrinking_;
      }
      ComputedStyle fixed = s;
      fixed.width = inner;
      fixed.margin = {};
      fixed.marginLeftAuto = fixed.marginRightAuto = false;
      std::swap(e.style, fixed);
      Block(e, m.left, m.top, inner + frame, depth);
      std::swap(e.style, fixed);
    }
    e.laidOut = true;
    return {e.box.w + m.left + m.right, e.box.h + m.top + m.bottom};
  }

  float Children(Node& e, float x, float y, float w, int depth) {
    float h = 0;
    std::vector<Node*> run;
    auto flush = [&] {
      if (!run.empty()) h += Paragraph(e, run, x, y + h, w, depth);
      run.clear();
    };
    for (auto& child : e.children) {
      Node& c = *child;
      if (c.IsElement() && c.style.display == Display::None) {
        Unlay(c);
      } else if (IsInlineLevel(c)) {
        run.push_back(&c);
      } else if (c.IsElement()) {
        flush();
        h += Block(c, x, y + h, w, depth + 1);
      }
    }
    flush();
    return h;
  }

  float contentRight = 0, contentBottom = 0;

 private:
  static float AttrSize(const Node& e, const char* name, float fallback) {
    const auto* a = e.Attribute(name);
    return a ? static_cast<float>(std::atof(a->c_str())) : fallback;
  }

  static float LineHeight(const ComputedStyle& s) {
    if (s.lineHeight != kAuto) return s.lineHeight;
    std::lock_guard<std::recursive_mutex> lock(g_textLock);
    PangoFontDescription* d = FontOf(s);
    PangoFontMetrics* m = pango_context_get_metrics(TextContext(), d, nullptr);
    const float h = static_cast<float>(pango_font_metrics_get_height(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    return h > 0 ? h : s.fontSize * 1.2f;
  }

  // The width an inline block's content needs at most (its widest line or block).
  float Shrink(Node& e, float avail, int depth) {
    Children(e, 0, 0, avail, depth);
    float right = 0;
    std::function<void(Node&)> walk = [&](Node& n) {
      if (auto it = v_.paragraphAt.find(&n); it != v_.paragraphAt.end()) {
        PangoRectangle logical;
        pango_layout_get_extents(it->second->layout, nullptr, &logical);
        right = std::max(right, static_cast<float>(logical.x + logical.width) / PANGO_SCALE);
      }
      if (n.IsElement() && n.laidOut && n.style.display == Display::Block && n.style.width != kAuto)
        right = std::max(right, n.box.x + n.box.w);
      for (auto& c : n.children) walk(*c);
    };
    for (auto& c : e.children) walk(*c);
    return std::ceil(right);
  }

  struct Builder {
    std::string text;
    PangoAttrList* attrs = pango_attr_list_new();
    std::vector<Paragraph::Piece> pieces;
    std::vector<std::pair<Node*, std::pair<int, int>>> inlines;  // inline elements and their ranges
    std::vector<std::pair<Node*, std::pair<float, float>>> atomics;
  };

  void Style(Builder& b, const ComputedStyle& s, int start, int end) {
    auto add = [&](PangoAttribute* a) {
      a->start_index = start;
      a->end_index = end;
      pango_attr_list_insert(b.attrs, a);
    };
    PangoFontDescription* d = FontOf(s);
    add(pango_attr_font_desc_new(d));
    pango_font_description_free(d);
    add(pango_attr_foreground_new(s.color.r * 257, s.color.g * 257, s.color.b * 257));
    add(pango_attr_foreground_alpha_new(s.visible ? static_cast<guint16>(s.color.a * 257) : 0));
    if (s.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (s.lineThrough) add(pango_attr_strikethrough_new(TRUE));
    if (s.lineHeight != kAuto) add(pango_attr_line_height_new_absolute(static_cast<int>(s.lineHeight * PANGO_SCALE)));
  }

  void AddText(Builder& b, Node& t) {
    const ComputedStyle& s = t.style;
    const bool keep = s.whiteSpace == WhiteSpace::Pre || s.whiteSpace == WhiteSpace::PreWrap;
    std::string out;
    for (char c : t.text) {
      const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
      if (keep) {
        if (c != '\r') out += c;
      } else if (space) {
        const bool after =
            !out.empty() ? out.back() == ' ' : (b.text.empty() || b.text.back() == ' ' || b.text.back() == '\n');
        if (!after) out += ' ';
      } else {
        out += c;
      }
    }
    if (out.empty()) return;
    const int start = static_cast<int>(b.text.size());
    b.text += out;
    Style(b, s, start, static_cast<int>(b.text.size()));
    b.pieces.push_back({&t, start, static_cast<int>(b.text.size())});
  }

  void Collect(Builder& b, Node& n, float w, int depth) {
    if (n.kind == Node::Kind::Text) return AddText(b, n);
    if (!n.IsElement() || n.style.display == Display::None) return Unlay(n);
    if (depth > kMaxLayoutDepth) return Unlay(n);
    if (n.Is("br")) {
      b.text += "\n";
      n.laidOut = false;
      return;
    }
    if (IsAtomic(n) || n.style.display == Display::Block) {
      auto size = Atomic(n, w, depth + 1);
      const int start = static_cast<int>(b.text.size());
      b.text += "\xEF\xBF\xBC";  // U+FFFC, sized by a shape attribute
      PangoRectangle r{0, -static_cast<int>(size.second * PANGO_SCALE), static_cast<int>(size.first * PANGO_SCALE),
                       static_cast<int>(size.second * PANGO_SCALE)};
      PangoAttribute* a = pango_attr_shape_new(&r, &r);
      a->start_index = start;
      a->end_index = static_cast<int>(b.text.size());
      pango_attr_list_insert(b.attrs, a);
      b.pieces.push_back({&n, start, static_cast<int>(b.text.size())});
      b.atomics.push_back({&n, size});
      return;
    }
    const int start = static_cast<int>(b.text.size());
    for (auto& c : n.children) Collect(b, *c, w, depth + 1);
    b.inlines.push_back({&n, {start, static_cast<int>(b.text.size())}});
  }

  float Paragraph(Node& owner, const std::vector<Node*>& run, float x, float y, float w, int depth) {
    std::lock_guard<std::recursive_mutex> lock(g_textLock);
    Builder b;
    for (Node* n : run) Collect(b, *n, w, depth + 1);
    while (!b.text.empty() && b.text.back() == ' ' &&
           (b.pieces.empty() || b.pieces.back().end <= static_cast<int>(b.text.size()))) {
      if (!b.atomics.empty() && b.pieces.back().node == b.atomics.back().first) break;
      b.text.pop_back();
    }
    if (b.text.empty()) {
      pango_attr_list_unref(b.attrs);
      return 0;
    }
    auto para = std::make_shared<struct Paragraph>();
    para->owner = &owner;
    para->members = run;
    para->layout = pango_layout_new(TextContext());
    PangoFontDescription* d = FontOf(owner.style);
    pango_layout_set_font_description(para->layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(para->layout, b.text.data(), static_cast<int>(b.text.size()));
    pango_layout_set_attributes(para->layout, b.attrs);
    pango_attr_list_unref(b.attrs);
    const WhiteSpace ws = owner.style.whiteSpace;
    if (ws != WhiteSpace::Pre && ws != WhiteSpace::NoWrap) {
      pango_layout_set_width(para->layout, static_cast<int>(w * PANGO_SCALE));
      pango_layout_set_wrap(para->layout, PANGO_WRAP_WORD_CHAR);
    }
    const TextAlign align = owner.style.textAlign;
    pango_layout_set_alignment(para->layout, align == TextAlign::Center  ? PANGO_ALIGN_CENTER
                                             : align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                         : PANGO_ALIGN_LEFT);
    para->x = x;
    para->y = y;
    para->pieces = std::move(b.pieces);
    PangoRectangle logical;
    pango_layout_get_extents(para->layout, nullptr, &logical);
    const float height = static_cast<float>(logical.height) / PANGO_SCALE;
    // Placeholders: the atomic boxes sit on their line's baseline.
    for (const auto& piece : para->pieces) {
      auto found =
          std::find_if(b.atomics.begin(), b.atomics.end(), [&](const auto& a) { return a.first == piece.node; });
      if (found == b.atomics.end()) continue;
      PangoRectangle pos;
      pango_layout_index_to_pos(para->layout, piece.start, &pos);
      const float top = y + Baseline(para->layout, piece.start) - found->second.second;
      Shift(v_, *piece.node, x + static_cast<float>(pos.x) / PANGO_SCALE, top);
    }
    for (const auto& [element, range] : b.inlines) Cover(*para, *element, range.first, range.second);
    for (const auto& piece : para->pieces) {
      if (piece.node->kind == Node::Kind::Text) Cover(*para, *piece.node, piece.start, piece.end);
    }
    v_.paragraphAt[run.front()] = para.get();
    v_.paragraphs.push_back(para);
    return height;
  }

  static float Baseline(PangoLayout* layout, int index) {
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    int line = 0, x = 0;
    pango_layout_index_to_line_x(layout, index, FALSE, &line, &x);
    for (int i = 0; i < line && pango_layout_iter_next_line(it); ++i) {
    }
    const float baseline = static_cast<float>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
    pango_layout_iter_free(it);
    return baseline;
  }

  // The node's box: the union of its text's line pieces.
  void Cover(const struct Paragraph& p, Node& n, int start, int end) {
    if (end <= start) {
      n.laidOut = false;
      return;
    }
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    PangoLayoutIter* it = pango_layout_get_iter(p.layout);
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
      if (line->start_index >= end || line->start_index + line->length <= start) continue;
      int* ranges = nullptr;
      int n_ranges = 0;
      pango_layout_line_get_x_ranges(line, start, end, &ranges, &n_ranges);
      int y0 = 0, y1 = 0;
      pango_layout_iter_get_line_yrange(it, &y0, &y1);
      PangoRectangle lineRect;
      pango_layout_iter_get_line_extents(it, nullptr, &lineRect);
      for (int i = 0; i < n_ranges; ++i) {
        left = std::min(left, static_cast<float>(ranges[2 * i]) / PANGO_SCALE);
        right = std::max(right, static_cast<float>(ranges[2 * i + 1]) / PANGO_SCALE);
      }
      if (n_ranges) {
        top = std::min(top, static_cast<float>(y0) / PANGO_SCALE);
        bottom = std::max(bottom, static_cast<float>(y1) / PANGO_SCALE);
      }
      g_free(ranges);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    if (right < left) {
      n.laidOut = false;
      return;
    }
    n.box = {p.x + left, p.y + top, right - left, bottom - top};
    n.laidOut = true;
  }

  static constexpr int kMaxShrinkNesting = 4;
  int shrinking_ = 0;
  View::Impl& v_;
};

void Extent(const Node& root, float* right, float* bottom) {
  std::vector<const Node*> work{&root};
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    if (n->IsElement() && n->laidOut) {
      *right = std::max(*right, n->box.x + n->box.w + std::max(0.0f, n->style.margin.right));
      *bottom = std::max(*bottom, n->box.y + n->box.h + std::max(0.0f, n->style.margin.bottom));
    }
    for (auto& c : n->children) work.push_back(c.get());
  }
}

void GatherSheets(View::Impl& v) {
  v.rules.clear();
  size_t order = 0;
  std::vector<std::string> skipped;
  std::vector<const Node*> work{&v.document->root};
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(it->get());
    if (n->Is("style")) ParseSheet(n->TextContent(), &order, &v.rules, &skipped);
    if (auto it = v.sheetOf.find(n); it != v.sheetOf.end()) ParseSheet(it->second, &order, &v.rules, &skipped);
  }
  for (const auto& s : skipped) ConsoleLine(v, wkeLevelWarning, "css skipped: " + s);
}

}  // namespace

Paragraph::~Paragraph() {
  if (layout) g_object_unref(layout);
}

void Layout(View::Impl& v) {
  v.paragraphAt.clear();
  v.paragraphs.clear();
  v.contentWidth = v.contentHeight = 0;
  if (!v.document) return;
  if (v.stylesDirty) {
    GatherSheets(v);
    v.stylesDirty = false;
  }
  std::vector<std::string> skipped;
  ComputeStyles(*v.document, v.rules, &skipped);
  for (const auto& s : skipped) ConsoleLine(v, wkeLevelWarning, "css skipped: " + s);
  Layouter layouter(v);
  const float width = v.scale > 0 ? v.width / v.scale : v.width;
  for (auto& child : v.document->root.children) {
    if (child->IsElement()) layouter.Block(*child, 0, 0, width, 1);
  }
  Extent(v.document->root, &v.contentWidth, &v.contentHeight);
}

std::recursive_mutex& TextLock() { return g_textLock; }
PangoContext* Text() { return TextContext(); }
PangoFontDescription* Font(const ComputedStyle& s) { return FontOf(s); }

}  // namespace qx::wke
