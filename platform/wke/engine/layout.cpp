// Layout: the cascade, then block flow from the root; inline content of a block goes into Pango
// paragraphs, with inline blocks, pictures and controls as shaped placeholders inside them.
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>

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
    // Glyphs keep their fractional advances, as a browser lays text out: rounded to whole
    // pixels, a line of twelve-pixel digits grows by a pixel every two or three characters.
    pango_context_set_round_glyph_positions(c, FALSE);
    return c;
  }();
  return context;
}

// Pango units in an int: a page may ask for any size, and a float past an int's range does not convert.
int ToPango(double pixels) {
  const double units = pixels * PANGO_SCALE;
  if (std::isnan(units)) return 0;
  return static_cast<int>(std::clamp(units, static_cast<double>(INT_MIN / 2), static_cast<double>(INT_MAX / 2)));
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
  return n.IsElement() && n.style.display != Display::None && !IsBlockLevel(n.style.display);
}

// Text that collapses to nothing: it makes no line, so margins around it still meet.
bool IsCollapsibleSpace(const Node& n) {
  if (n.kind != Node::Kind::Text) return false;
  if (n.style.whiteSpace == WhiteSpace::Pre || n.style.whiteSpace == WhiteSpace::PreWrap) return false;
  return n.text.find_first_not_of(" \t\n\r\f") == std::string::npos;
}

// The root, inline blocks and buttons keep their children's margins inside (each starts a block
// formatting context of its own).
bool SealsMargins(const Node& e) {
  return e.style.display == Display::InlineBlock || e.Is("button") ||
         (e.parent && e.parent->kind == Node::Kind::Document);
}

// Two adjoining vertical margins become one: the largest positive plus the most negative.
float Collapse(float a, float b) { return std::max({a, b, 0.0f}) + std::min({a, b, 0.0f}); }

// The in-flow child at one end of a block when it is a block (nothing that makes a line before
// it), else null.
Node* EndBlock(const Node& e, bool first) {
  const size_t n = e.children.size();
  for (size_t k = 0; k < n; ++k) {
    Node& c = *e.children[first ? k : n - 1 - k];
    if (c.IsElement() && c.style.display == Display::None) continue;
    if (IsCollapsibleSpace(c)) continue;
    return c.IsElement() && IsBlockLevel(c.style.display) ? &c : nullptr;
  }
  return nullptr;
}

// A block's top (or bottom) margin with those of its first (last) children that meet it: no
// border or padding between them and, at the bottom, no fixed height.
float OuterMargin(const Node& e, bool top, int depth) {
  const ComputedStyle& s = e.style;
  float m = top ? s.margin.top : s.margin.bottom;
  const bool open = top ? s.border.top == 0 && s.padding.top == 0
                        : s.border.bottom == 0 && s.padding.bottom == 0 && s.height == kAuto;
  if (!open || depth > kMaxLayoutDepth || SealsMargins(e)) return m;
  if (const Node* end = EndBlock(e, top)) m = Collapse(m, OuterMargin(*end, top, depth + 1));
  return m;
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

// Moves a node's boxes and lines, or only those of its children.
void Shift(View::Impl& v, Node& n, float dx, float dy, bool self = true) {
  // Kept between calls: each placeholder of a paragraph moves its subtree, and a subtree of nested
  // inline blocks is moved once for each of them.
  thread_local std::vector<Node*> work;
  work.clear();
  if (self) {
    work.push_back(&n);
  } else {
    for (auto& c : n.children) work.push_back(c.get());
  }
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

// The content box's size of a width or height given in the style, with `frame` of padding and
// border on that axis.
float ContentSize(const ComputedStyle& s, float given, float frame) {
  return s.borderBox ? std::max(0.0f, given - frame) : given;
}

class Layouter {
 public:
  explicit Layouter(View::Impl& v) : v_(v) {}

  // Lays out a block-level element whose border box's top is at y and whose margin box starts
  // at x, in a containing block of width cb; answers the border box's height. Vertical margins
  // are the caller's (they collapse with their neighbours').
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
    float w = s.width == kAuto ? cb - m.left - m.right - frame : ContentSize(s, Resolve(s.width, cb), frame);
    if (s.maxWidth != kAuto) w = std::min(w, ContentSize(s, Resolve(s.maxWidth, cb), frame));
    w = std::max({w, ContentSize(s, s.minWidth, frame), 0.0f});
    const float free = cb - w - frame - m.left - m.right;
    if (s.width != kAuto || s.maxWidth != kAuto) {
      if (s.marginLeftAuto && s.marginRightAuto) {
        m.left = m.right = std::max(0.0f, (cb - w - frame) / 2);
      } else if (s.marginLeftAuto) {
        m.left = std::max(0.0f, free + m.left);
      }
    }
    e.box.x = x + m.left;
    e.box.y = y;
    const float frameV = b.top + b.bottom + p.top + p.bottom;
    const float cx = e.box.x + b.left + p.left, cy = e.box.y + b.top + p.top;
    float h = Children(e, cx, cy, w, depth);
    if (s.height != kAuto && s.height > -2) {
      const float fixed = ContentSize(s, s.height, frameV);
      // A button's label sits in the middle of its height.
      if (e.Is("button") && fixed > h) Shift(v_, e, 0, (fixed - h) / 2, false);
      h = fixed;
    }
    e.box.w = w + frame;
    e.box.h = h + frameV;
    e.laidOut = true;
    return e.box.h;
  }

  // An atomic inline's margin box and how far its baseline lies below the box's top.
  struct AtomicBox {
    float w, h, ascent;
  };

  // An inline block, picture or control at (0, 0). An inline block stands on its last line's
  // baseline; one without lines, a picture or a control on its bottom margin edge.
  AtomicBox Atomic(Node& e, float cb, int depth) {
    const ComputedStyle& s = e.style;
    const Edges m = s.margin;  // a copy: an inline block's style is swapped for one without margins below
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
      const float frame = b.left + b.right + p.left + p.right, frameV = b.top + b.bottom + p.top + p.bottom;
      w = w == kAuto ? 150 : ContentSize(s, Resolve(w, cb), frame);
      h = h == kAuto ? LineHeight(s) : ContentSize(s, h, frameV);
      e.box = {m.left, m.top, w + frame, h + frameV};
    } else {
      const float frame = b.left + b.right + p.left + p.right;
      float inner = w == kAuto ? std::max(0.0f, cb - m.left - m.right - frame) : ContentSize(s, Resolve(w, cb), frame);
      // Shrinking lays the content out twice, and again in each shrinking inline block around it:
      // only the first few on a path shrink (counted in the measuring pass and in the final one
      // alike), and a block inside inline content keeps the whole width.
      const bool shrinks = w == kAuto && s.display == Display::InlineBlock;
      if (shrinks && shrinking_ < kMaxShrinkNesting) {
        ++shrinking_;
        inner = std::min(inner, Shrink(e, inner, depth));
        --shrinking_;
      }
      ComputedStyle fixed = s;
      fixed.width = inner;
      fixed.borderBox = false;
      if (s.borderBox && s.height != kAuto && s.height > -2)
        fixed.height = ContentSize(s, s.height, b.top + b.bottom + p.top + p.bottom);
      fixed.margin = {};
      fixed.marginLeftAuto = fixed.marginRightAuto = false;
      std::swap(e.style, fixed);
      shrinking_ += shrinks;
      Block(e, m.left, m.top, inner + frame, depth);
      shrinking_ -= shrinks;
      std::swap(e.style, fixed);
    }
    e.laidOut = true;
    AtomicBox out{e.box.w + m.left + m.right, e.box.h + m.top + m.bottom, 0};
    out.ascent = out.h;
    if (!e.Is("img") && !e.Is("input") && s.display == Display::InlineBlock) LastBaseline(e, &out.ascent);
    return out;
  }

  // Lays out e's content from (x, y) at width w; answers its height. The first child's top margin
  // and the last one's bottom margin stay outside when they meet e's own (OuterMargin).
  float Children(Node& e, float x, float y, float w, int depth) {
    float h = 0;
    float margin = 0;  // the bottom margin of the last block, not yet placed
    bool started = false;
    const bool openTop = e.style.border.top == 0 && e.style.padding.top == 0 && !SealsMargins(e);
    const Node* first = openTop ? EndBlock(e, true) : nullptr;  // its top margin went above e
    std::vector<Node*> run;
    auto flush = [&] {
      bool lines = false;
      for (Node* n : run) lines = lines || !IsCollapsibleSpace(*n);
      if (lines) {
        h += margin;
        margin = 0;
        started = true;
      }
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
        const float top = OuterMargin(c, true, depth + 1);
        const float gap = !started && &c == first ? 0 : Collapse(margin, top);
        h += gap + Block(c, x, y + h + gap, w, depth + 1);
        margin = OuterMargin(c, false, depth + 1);
        started = true;
      }
    }
    flush();
    const ComputedStyle& s = e.style;
    const bool openBottom = s.border.bottom == 0 && s.padding.bottom == 0 && s.height == kAuto && !SealsMargins(e);
    if (!openBottom) h += margin;
    return h;
  }

  float contentRight = 0, contentBottom = 0;

 private:
  // The baseline of the last line box in n's flow (not those inside its inline blocks), in the
  // frame n was laid out in; false when it has no lines.
  bool LastBaseline(const Node& n, float* baseline) const {
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
      const Node& c = **it;
      if (auto p = v_.paragraphAt.find(&c); p != v_.paragraphAt.end() && p->second->owner == &n) {
        PangoLayout* layout = p->second->layout;
        *baseline = p->second->y + LineBaseline(layout, pango_layout_get_line_count(layout) - 1);
        return true;
      }
      if (c.IsElement() && c.laidOut && IsBlockLevel(c.style.display) && LastBaseline(c, baseline)) return true;
    }
    return false;
  }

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
      if (n.IsElement() && n.laidOut && IsBlockLevel(n.style.display) && n.style.width != kAuto)
        right = std::max(right, n.box.x + n.box.w);
      for (auto& c : n.children) walk(*c);
    };
    for (auto& c : e.children) walk(*c);
    // Rounded up to a browser's layout unit (1/64 px): laid out again at this width the content
    // keeps its lines, and the block is as wide as a browser makes it.
    return std::ceil(right * 64) / 64;
  }

  struct Builder {
    std::string text;
    PangoAttrList* attrs = pango_attr_list_new();
    std::vector<Paragraph::Piece> pieces;
    std::vector<std::pair<Node*, std::pair<int, int>>> inlines;  // inline elements and their ranges
    std::vector<std::pair<Node*, AtomicBox>> atomics;
    std::pair<float, float> strut;  // the owner's, above and below the baseline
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
    if (s.lineHeight != kAuto) add(pango_attr_line_height_new_absolute(ToPango(s.lineHeight)));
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

  // Room on the line that no text fills: a word joiner (no break on either side) shaped to the
  // width, with no height of its own.
  static void Spacer(Builder& b, float width) {
    if (width <= 0) return;
    const int start = static_cast<int>(b.text.size());
    b.text += "\xE2\x81\xA0";  // U+2060
    PangoRectangle r{0, 0, ToPango(std::min(width, kMaxSpacer)), 0};
    PangoAttribute* a = pango_attr_shape_new(&r, &r);
    a->start_index = start;
    a->end_index = static_cast<int>(b.text.size());
    pango_attr_list_insert(b.attrs, a);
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
    if (IsAtomic(n) || IsBlockLevel(n.style.display)) {
      const AtomicBox box = Atomic(n, w, depth);
      const int start = static_cast<int>(b.text.size());
      b.text += "\xEF\xBF\xBC";  // U+FFFC, sized by a shape attribute
      // Every line holds its block's strut; a line of inline blocks alone has no text to bring
      // it, so the placeholder's logical extent takes it in while its ink, the box, stays.
      const float above = std::max(box.ascent, b.strut.first), below = std::max(box.h - box.ascent, b.strut.second);
      PangoRectangle ink{0, -ToPango(box.ascent), ToPango(box.w), ToPango(box.h)};
      PangoRectangle line{0, -ToPango(above), ink.width, ToPango(above + below)};
      PangoAttribute* a = pango_attr_shape_new(&ink, &line);
      a->start_index = start;
      a->end_index = static_cast<int>(b.text.size());
      pango_attr_list_insert(b.attrs, a);
      b.pieces.push_back({&n, start, static_cast<int>(b.text.size())});
      b.atomics.push_back({&n, box});
      return;
    }
    // Margins stand outside the element's box, padding and border inside it.
    const Edges& m = n.style.margin;
    const Edges& bd = n.style.border;
    const Edges& pd = n.style.padding;
    Spacer(b, m.left);
    const int start = static_cast<int>(b.text.size());
    Spacer(b, bd.left + pd.left);
    for (auto& c : n.children) Collect(b, *c, w, depth + 1);
    Spacer(b, pd.right + bd.right);
    b.inlines.push_back({&n, {start, static_cast<int>(b.text.size())}});
    Spacer(b, m.right);
  }

  float Paragraph(Node& owner, const std::vector<Node*>& run, float x, float y, float w, int depth) {
    std::lock_guard<std::recursive_mutex> lock(g_textLock);
    Builder b;
    b.strut = Strut(owner.style);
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
      pango_layout_set_width(para->layout, ToPango(w));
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
    const std::vector<Line> lines = Lines(para->layout);
    // Placeholders: the atomic boxes sit on their line's baseline. Their pieces came in the
    // order of the boxes.
    auto atomic = b.atomics.begin();
    for (const auto& piece : para->pieces) {
      if (atomic == b.atomics.end() || atomic->first != piece.node) continue;
      const Line& line = lines[LineAt(lines, piece.start)];
      const float top = y + line.baseline - atomic->second.ascent;
      Shift(v_, *piece.node, x + XOf(para->layout, line, piece.start), top);
      ++atomic;
    }
    for (const auto& [element, range] : b.inlines) Cover(*para, lines, *element, range.first, range.second, true);
    for (const auto& piece : para->pieces) {
      if (piece.node->kind == Node::Kind::Text) Cover(*para, lines, *piece.node, piece.start, piece.end, false);
    }
    v_.paragraphAt[run.front()] = para.get();
    v_.paragraphs.push_back(para);
    return height;
  }

  // A paragraph's lines, read once: where each starts and ends in the text, its left edge, its
  // vertical range and its baseline (CSS pixels, in the layout's frame). A position is found by a
  // binary search, so the boxes of many inline elements over many lines cost what the lines each
  // one spans cost, not the paragraph's every line.
  struct Line {
    PangoLayoutLine* line;
    int start, end;
    float left, top, bottom, baseline;
    // The x extent of a range that starts before the line and ends after it (Pango then reaches
    // to the layout's edges): the same for every element around the line, so asked once.
    mutable bool across = false;
    mutable float acrossLeft = 0, acrossRight = 0;
  };

  // The x extent of [start, end) on a line, and whether the range shows on it.
  static bool XRange(const Line& line, int start, int end, float* left, float* right) {
    const bool across = start < line.start && end > line.end;
    if (across && line.across) {
      *left = std::min(*left, line.acrossLeft);
      *right = std::max(*right, line.acrossRight);
      return true;
    }
    int* ranges = nullptr;
    int count = 0;
    pango_layout_line_get_x_ranges(line.line, start, end, &ranges, &count);
    float l = 1e9f, r = -1e9f;
    for (int i = 0; i < count; ++i) {
      l = std::min(l, Px(ranges[2 * i]));
      r = std::max(r, Px(ranges[2 * i + 1]));
    }
    g_free(ranges);
    if (across) line.across = true, line.acrossLeft = l, line.acrossRight = r;
    *left = std::min(*left, l);
    *right = std::max(*right, r);
    return count > 0;
  }

  static float Px(int units) { return static_cast<float>(units) / PANGO_SCALE; }

  static std::vector<Line> Lines(PangoLayout* layout) {
    std::vector<Line> lines;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
      int y0 = 0, y1 = 0;
      pango_layout_iter_get_line_yrange(it, &y0, &y1);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      lines.push_back({line, line->start_index, line->start_index + line->length, Px(logical.x), Px(y0), Px(y1),
                       Px(pango_layout_iter_get_baseline(it))});
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return lines;
  }

  // The line that holds the byte at index, as Pango's index_to_pos finds it: the last line that
  // starts at or before it.
  static size_t LineAt(const std::vector<Line>& lines, int index) {
    auto after = std::upper_bound(lines.begin(), lines.end(), index, [](int i, const Line& l) { return i < l.start; });
    return after == lines.begin() ? 0 : static_cast<size_t>(after - lines.begin()) - 1;
  }

  // The x of the byte at index on its line: the leading edge of its character, or at the line's
  // end (and among its closing delimiters) the end of the line's last character. Measured on the
  // character alone: Pango's index_to_x counts the characters from the start of the whole text.
  static float XOf(PangoLayout* layout, const Line& line, int index) {
    const char* text = pango_layout_get_text(layout);
    const bool within = index < line.end;
    const int from = within ? index : line.start;
    const int to = within ? static_cast<int>(g_utf8_next_char(text + index) - text) : line.end;
    int* ranges = nullptr;
    int count = 0;
    if (to > from) pango_layout_line_get_x_ranges(line.line, from, std::min(to, line.end), &ranges, &count);
    float x = line.left;
    if (count > 0) x = Px(within ? ranges[0] : *std::max_element(ranges, ranges + 2 * count));
    g_free(ranges);
    return x;
  }

  static float LineBaseline(PangoLayout* layout, int line) {
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    for (int i = 0; i < line && pango_layout_iter_next_line(it); ++i) {
    }
    const float baseline = static_cast<float>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
    pango_layout_iter_free(it);
    return baseline;
  }

  // A font's ascent and descent, asked of Pango once a layout for each font (FontOf's inputs):
  // Pango shapes a sample text for each answer.
  std::pair<float, float> Metrics(const ComputedStyle& s) {
    const auto key = std::make_tuple(s.fontSize, s.fontWeight >= 600, s.italic);
    if (auto known = metrics_.find(key); known != metrics_.end()) return known->second;
    PangoFontDescription* d = FontOf(s);
    PangoFontMetrics* m = pango_context_get_metrics(TextContext(), d, nullptr);
    const float ascent = static_cast<float>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    const float descent = static_cast<float>(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    return metrics_[key] = {ascent, descent};
  }

  // A font's ascent and descent each rounded to whole pixels, as a browser measures the content
  // area of an inline box.
  std::pair<float, float> ContentArea(const ComputedStyle& s) {
    const auto [ascent, descent] = Metrics(s);
    return {std::round(ascent), std::round(descent)};
  }

  // What every line of a block holds above and below its baseline: the block's font with its
  // line height, as Pango sizes a run of the block's own text.
  std::pair<float, float> Strut(const ComputedStyle& s) {
    auto [ascent, descent] = Metrics(s);
    if (s.lineHeight == kAuto) return {ascent, descent};
    const float leading = (s.lineHeight - ascent - descent) / 2;
    return {ascent + leading, descent + leading};
  }

  // The node's box: the union of its text's line pieces. A text spans its lines' height; an
  // element its font's content area about each line's baseline.
  void Cover(const struct Paragraph& p, const std::vector<Line>& lines, Node& n, int start, int end, bool element) {
    if (end <= start && element) return CoverEmpty(p, lines, n, start);
    if (end <= start) {
      n.laidOut = false;
      return;
    }
    const auto area = element ? ContentArea(n.style) : std::pair<float, float>{0, 0};
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (size_t k = LineAt(lines, start); k < lines.size() && lines[k].start < end; ++k) {
      const Line* line = &lines[k];
      if (line->end <= start) continue;
      const bool shows = XRange(*line, start, end, &left, &right);
      if (shows && element) {
        const ComputedStyle& s = n.style;
        top = std::min(top, line->baseline - area.first - s.border.top - s.padding.top);
        bottom = std::max(bottom, line->baseline + area.second + s.border.bottom + s.padding.bottom);
      } else if (shows) {
        top = std::min(top, line->top);
        bottom = std::max(bottom, line->bottom);
      }
    }
    if (right < left) {
      n.laidOut = false;
      return;
    }
    n.box = {p.x + left, p.y + top, right - left, bottom - top};
    n.laidOut = true;
  }

  // An empty inline element keeps its place in the line: no width, where its content would
  // start, its font's content area about the baseline with its padding and border.
  void CoverEmpty(const struct Paragraph& p, const std::vector<Line>& lines, Node& n, int index) {
    const Line& line = lines[LineAt(lines, index)];
    const ComputedStyle& s = n.style;
    const auto [ascent, descent] = ContentArea(s);
    const float top = line.baseline - ascent - s.border.top - s.padding.top;
    const float bottom = line.baseline + descent + s.border.bottom + s.padding.bottom;
    n.box = {p.x + XOf(p.layout, line, index), p.y + top, 0, bottom - top};
    n.laidOut = true;
  }

  std::map<std::tuple<float, bool, bool>, std::pair<float, float>> metrics_;
  static constexpr int kMaxShrinkNesting = 4;
  static constexpr float kMaxSpacer = 1e6f;  // Pango units are ints
  int shrinking_ = 0;                        // shrinking inline blocks around the element being laid out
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
    if (child->IsElement()) layouter.Block(*child, 0, OuterMargin(*child, true, 1), width, 1);
  }
  Extent(v.document->root, &v.contentWidth, &v.contentHeight);
}

std::recursive_mutex& TextLock() { return g_textLock; }
PangoContext* Text() { return TextContext(); }
PangoFontDescription* Font(const ComputedStyle& s) { return FontOf(s); }

}  // namespace qx::wke
