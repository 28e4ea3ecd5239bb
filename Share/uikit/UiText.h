// Measuring and shortening texts for toolkit windows, in each window's own font and format.
#pragma once
#include "souistd.h"

namespace UiText {

// The text's size as the window draws it; 0 x 0 for an empty text, no window or no target.
SIZE MeasureTextSize(SOUI::SWindow* pWnd, const SOUI::SStringW& text);
// Bounded, a multi-line text wraps at the window's text width.
SIZE MeasureTextSizeAtWidth(SOUI::SWindow* pWnd, const SOUI::SStringW& text, bool unbounded);

// The shortening functions fit the text into the rectangle's width, or the window's available
// width (client less left and right padding) when the rectangle is empty (all zero). A text that
// fits comes back as it is; one where not even "..." fits comes back empty.
// Head + "..." + tail, each within half of what "..." leaves (text first, unlike the others).
SOUI::SStringW ElideMiddle(const SOUI::SStringW& text, SOUI::SWindow* pWnd, const RECT& rc);
// The longest head + "..." that fits; a text as wide as the width is shortened.
SOUI::SStringW ElideEnd(SOUI::SWindow* pWnd, const SOUI::SStringW& text, const RECT& rc);
// Name head + "... " + extension (from the last dot); without a dot as ElideEnd.
SOUI::SStringW ElideKeepExtension(SOUI::SWindow* pWnd, const SOUI::SStringW& text, const RECT& rc);
// A path shortened by PathCompactPathW to the window's available width.
SOUI::SStringW ElidePath(SOUI::SWindow* pWnd, const SOUI::SStringW& text);

}  // namespace UiText
