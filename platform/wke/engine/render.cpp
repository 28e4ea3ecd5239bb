// Drawing the laid-out document: backgrounds, borders and rounded corners, Pango paragraphs,
// pictures and the text controls with their caret.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "paint.h"
#include "qx/draw.h"
#include "text.h"

namespace qx::wke {

namespace {

void SetColor(cairo_t* cr, const Color& c) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

void BoxPath(cairo_t* cr, const RectF& r, float radius) {
  if (radius <= 0) {
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    return;
  }
  qx::draw::RoundRectPath(cr, r.x, r.y, r.w, r.h, radius, radius);
}

void Frame(cairo_t* cr, const Node& e) {
  const ComputedStyle& s = e.style;
  if (!s.visible) return;
  const RectF& r = e.box;
  const float radius = std::min({s.borderRadius, r.w / 2, r.h / 2});
  if (s.background.a) {
    SetColor(cr, s.background);
    BoxPath(cr, r, radius);
    cairo_fill(cr);
  }
  const Edges& b = s.border;
  if (!s.borderColor.a || (b.top <= 0 && b.right <= 0 && b.bottom <= 0 && b.left <= 0)) return;
  SetColor(cr, s.borderColor);
  if (radius > 0) {
    const float w = std::max({b.top, b.right, b.bottom, b.left});
    cairo_set_line_width(cr, w);
    BoxPath(cr, {r.x + w / 2, r.y + w / 2, r.w - w, r.h - w}, std::max(0.0f, radius - w / 2));
    cairo_stroke(cr);
    return;
  }
  cairo_rectangle(cr, r.x, r.y, r.w, b.top);
  cairo_rectangle(cr, r.x, r.y + r.h - b.bottom, r.w, b.bottom);
  cairo_rectangle(cr, r.x, r.y + b.top, b.left, r.h - b.top - b.bottom);
  cairo_rectangle(cr, r.x + r.w - b.right, r.y + b.top, b.right, r.h - b.top - b.bottom);
  cairo_fill(cr);
}

constexpr Color kPlaceholder{0x75, 0x75, 0x75, 255};

// One line of text in the element's font, under TextLock; the caller unrefs it.
PangoLayout* TextLayout(const Node& e, const std::string& text) {
  PangoLayout* layout = pango_layout_new(Text());
  PangoFontDescription* d = Font(e.style);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

RectF ContentBox(const Node& e) {
  const Edges& b = e.style.border;
  const Edges& p = e.style.padding;
  return {e.box.x + b.left + p.left, e.box.y + b.top + p.top, e.box.w - b.left - b.right - p.left - p.right,
          e.box.h - b.top - b.bottom - p.top - p.bottom};
}

bool IsPassword(const Node& e) {
  const auto* type = e.Attribute("type");
  if (!type) return false;
  return AsciiLower(*type) == "password";
}

// The byte offset in the shown text of a byte offset in the value (bullets are 3 bytes each).
int ShownIndex(const Node& e, size_t at) {
  if (!IsPassword(e)) return static_cast<int>(at);
  int chars = 0;
  for (size_t i = 0; i < at && i < e.value.size(); ++i)
    chars += (static_cast<unsigned char>(e.value[i]) & 0xC0) != 0x80;
  return chars * 3;
}

class Renderer {
 public:
  Renderer(View::Impl& v, cairo_t* cr) : v_(v), cr_(cr) {}

  void Element(const Node& e) {
    if (!e.laidOut || e.style.display == Display::None) return;
    Frame(cr_, e);
    if (e.style.display == Display::ListItem && e.style.listStyle != ListStyle::None) Marker(e);
    if (e.Is("img")) return Picture(e);
    if (e.Is("input")) return Input(e);
    Children(e);
  }

  void Children(const Node& e) {
    for (size_t i = 0; i < e.children.size(); ++i) {
      const Node* c = e.children[i].get();
      auto it = v_.paragraphAt.find(c);
      if (it != v_.paragraphAt.end() && it->second->owner == &e) {
        Paragraph(*it->second);
        i += it->second->members.size() - 1;
      } else if (c->IsElement()) {
        Element(*c);
      }
    }
  }

 private:
  void Paragraph(const struct Paragraph& p) {
    for (const Node* m : p.members) InlineFrames(*m);
    {
      std::lock_guard<std::recursive_mutex> lock(TextLock());
      cairo_save(cr_);
      cairo_move_to(cr_, p.x, p.y);
      pango_cairo_show_layout(cr_, p.layout);
      cairo_restore(cr_);
    }
    for (const auto& piece : p.pieces)
      if (piece.node->IsElement()) Element(*piece.node);
  }

  // The lines a list item's marker stands before: its own first lines, or those of its first
  // block; null when it has none.
  const struct Paragraph* FirstLines(const Node& e) const {
    for (const auto& child : e.children) {
      auto it = v_.paragraphAt.find(child.get());
      if (it != v_.paragraphAt.end()) return it->second->owner == &e ? it->second : nullptr;
      if (child->IsElement() && child->laidOut && IsBlockLevel(child->style.display)) return FirstLines(*child);
    }
    return nullptr;
  }

  // A list item's number with the space that ends it, or its bullet.
  static std::string MarkerText(const Node& e) {
    switch (e.style.listStyle) {
      case ListStyle::Decimal: {
        int ordinal = 1;
        for (const auto& sibling : e.parent->children) {
          if (sibling.get() == &e) break;
          ordinal += sibling->IsElement() && sibling->style.display == Display::ListItem;
        }
        return std::to_string(ordinal) + ". ";
      }
      case ListStyle::Circle:
        return "\xE2\x97\xA6";  // U+25E6
      case ListStyle::Square:
        return "\xE2\x96\xAA";  // U+25AA
      default:
        return "\xE2\x80\xA2";  // U+2022
    }
  }

  // The marker stands outside the item, on its first line's baseline: a number ends where the
  // content starts; a bullet starts two thirds of the font's ascent and 8 pixels before it, as
  // a browser places it.
  void Marker(const Node& e) {
    const struct Paragraph* lines = FirstLines(e);
    if (!lines || !e.style.visible || !e.parent) return;
    const std::string text = MarkerText(e);
    std::lock_guard<std::recursive_mutex> lock(TextLock());
    PangoLayout* layout = TextLayout(e, text);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const float baseline = static_cast<float>(pango_layout_get_baseline(lines->layout)) / PANGO_SCALE;
    const float own = static_cast<float>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    const float x = e.style.listStyle == ListStyle::Decimal
                        ? ContentBox(e).x - static_cast<float>(logical.width) / PANGO_SCALE
                        : ContentBox(e).x - static_cast<float>(static_cast<int>(std::round(own)) * 2 / 3 + 8);
    SetColor(cr_, e.style.color);
    cairo_move_to(cr_, x, lines->y + baseline - own);
    pango_cairo_show_layout(cr_, layout);
    g_object_unref(layout);
  }

  // Backgrounds and borders of inline elements go under their text.
  void InlineFrames(const Node& n) {
    if (!n.IsElement() || n.style.display != Display::Inline || !n.laidOut) return;
    Frame(cr_, n);
    for (const auto& c : n.children) InlineFrames(*c);
  }

  void Picture(const Node& e) {
    auto it = v_.imageOf.find(&e);
    if (it == v_.imageOf.end() || !e.style.visible) return;
    const RectF r = ContentBox(e);
    const int w = cairo_image_surface_get_width(it->second), h = cairo_image_surface_get_height(it->second);
    if (w <= 0 || h <= 0 || r.w <= 0 || r.h <= 0) return;
    cairo_save(cr_);
    BoxPath(cr_, e.box, std::min({e.style.borderRadius, e.box.w / 2, e.box.h / 2}));
    cairo_clip(cr_);
    cairo_translate(cr_, r.x, r.y);
    cairo_scale(cr_, r.w / w, r.h / h);
    cairo_set_source_surface(cr_, it->second, 0, 0);
    // The edges keep their colour when scaled up instead of fading into the outside.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr_, 0, 0, w, h);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }

  void Input(const Node& e) {
    if (!e.style.visible) return;
    const RectF r = ContentBox(e);
    std::lock_guard<std::recursive_mutex> lock(TextLock());
    // An empty control shows its placeholder, in a browser's grey.
    const std::string* placeholder = e.Attribute("placeholder");
    const bool hint = e.value.empty() && placeholder && !placeholder->empty();
    PangoLayout* layout = hint ? TextLayout(e, *placeholder) : InputLayout(e);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const float textTop = r.y + (r.h - static_cast<float>(logical.height) / PANGO_SCALE) / 2;
    cairo_save(cr_);
    cairo_rectangle(cr_, r.x, r.y, r.w, r.h);
    cairo_clip(cr_);
    SetColor(cr_, hint ? kPlaceholder : e.style.color);
    cairo_move_to(cr_, r.x, textTop);
    pango_cairo_show_layout(cr_, layout);
    if (e.document->focus() == &e && v_.focused) {
      const RectF caret = Caret(e);
      cairo_rectangle(cr_, caret.x, caret.y, caret.w, caret.h);
      cairo_fill(cr_);
    }
    cairo_restore(cr_);
    g_object_unref(layout);
  }

  View::Impl& v_;
  cairo_t* cr_;
};

}  // namespace

PangoLayout* InputLayout(const Node& e) {
  std::string shown = e.value;
  if (IsPassword(e)) {
    shown.clear();
    for (unsigned char c : e.value)
      if ((c & 0xC0) != 0x80) shown += "\xE2\x80\xA2";
  }
  return TextLayout(e, shown);
}

RectF Caret(const Node& e) {
  std::lock_guard<std::recursive_mutex> lock(TextLock());
  const RectF r = ContentBox(e);
  PangoLayout* layout = InputLayout(e);
  PangoRectangle logical, pos;
  pango_layout_get_extents(layout, nullptr, &logical);
  pango_layout_index_to_pos(layout, ShownIndex(e, std::min(e.caret, e.value.size())), &pos);
  g_object_unref(layout);
  const float h = static_cast<float>(logical.height) / PANGO_SCALE;
  return {r.x + static_cast<float>(pos.x) / PANGO_SCALE, r.y + (r.h - h) / 2, 1, h};
}

void Render(View::Impl& v, cairo_t* cr) {
  if (!v.document) return;
  Renderer r(v, cr);
  for (const auto& child : v.document->root.children)
    if (child->IsElement()) r.Element(*child);
}

}  // namespace qx::wke
