// Layout and rendering of the document (layout.cpp, render.cpp) and the view's pixels.
#pragma once
#include <cairo.h>

#include "view.h"

namespace qx::wke {

// Styles and boxes of the whole document at the view's width; sets the content size.
void Layout(View::Impl& v);
// Draws the laid-out document on cr (CSS pixels, scrolled).
void Render(View::Impl& v, cairo_t* cr);

}  // namespace qx::wke
