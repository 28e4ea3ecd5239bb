// Layout of the document: block flow with Pango lines.
#include "paint.h"

namespace qx::wke {

void Layout(View::Impl& v) {
  v.contentWidth = v.scale > 0 ? v.width / v.scale : 0;
  v.contentHeight = 0;
}

void Render(View::Impl&, cairo_t*) {}

}  // namespace qx::wke
