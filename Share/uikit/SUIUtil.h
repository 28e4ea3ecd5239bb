// Measuring a window's text as the window draws it.
#pragma once
#include "souistd.h"

namespace SUIUtil {

// The text's extent in the target, in the window's text format without its alignment, inside a
// 10000 x 10000 box. The target must hold the window's paint settings.
SIZE MeasureDesiredSize(SOUI::IRenderTarget* pRT, SOUI::SWindow* pWnd, const SOUI::SStringW& text);
// As MeasureDesiredSize; bounded (unbounded false) the box is as wide as the window's text
// rectangle, so a multi-line text wraps there.
SIZE MeasureDesiredSizeAtWidth(SOUI::IRenderTarget* pRT, SOUI::SWindow* pWnd, const SOUI::SStringW& text,
                               bool unbounded);

}  // namespace SUIUtil
