// Layout and rendering of the document (layout.cpp, render.cpp) and the view's pixels.
#pragma once
#include <cairo.h>
#include <pango/pangocairo.h>

#include <mutex>

#include "view.h"

namespace qx::wke {

struct Paragraph {
  ~Paragraph();
  Node* owner = nullptr;
  std::vector<Node*> members;  // the owner's children laid out in it
  PangoLayout* layout = nullptr;
  float x = 0, y = 0;  // the layout's origin in document CSS pixels
  struct Piece {
    Node* node;  // a text node, or an inline block shown by a placeholder
    int start, end;
  };
  std::vector<Piece> pieces;
};

// Pango, under its lock: the engine's context (the drawing layer's fonts, one UI face).
std::recursive_mutex& TextLock();
PangoContext* Text();
PangoFontDescription* Font(const ComputedStyle& s);  // the caller frees it

// Styles and boxes of the whole document at the view's width; sets the content size.
void Layout(View::Impl& v);
// A text control's shown text (bullets for passwords), under TextLock; the caller unrefs it.
PangoLayout* InputLayout(const Node& input);
// The caret of a text control in document CSS pixels.
RectF Caret(const Node& input);
// Draws the laid-out document on cr (CSS pixels, scrolled).
void Render(View::Impl& v, cairo_t* cr);

}  // namespace qx::wke
