#include "SUIUtil.h"

namespace SUIUtil {

namespace {

constexpr int kBox = 10000;
// Alignment bits: the measure starts at the box's top-left whatever the window's alignment.
constexpr UINT kAlignBits = 0xF;

SIZE MeasureIn(SOUI::IRenderTarget* pRT, SOUI::SWindow* pWnd, const SOUI::SStringW& text, int width) {
  if (!pRT || !pWnd) return SIZE{0, 0};
  UINT fmt = (pWnd->GetStyle().GetTextAlign() & ~kAlignBits) | DT_CALCRECT;
  RECT rc{0, 0, width, kBox};
  pRT->DrawText(text.c_str(), static_cast<int>(text.size()), &rc, fmt);
  return SIZE{rc.right, rc.bottom};
}

}  // namespace

SIZE MeasureDesiredSize(SOUI::IRenderTarget* pRT, SOUI::SWindow* pWnd, const SOUI::SStringW& text) {
  return MeasureIn(pRT, pWnd, text, kBox);
}

SIZE MeasureDesiredSizeAtWidth(SOUI::IRenderTarget* pRT, SOUI::SWindow* pWnd, const SOUI::SStringW& text,
                               bool unbounded) {
  if (unbounded || !pWnd) return MeasureIn(pRT, pWnd, text, kBox);
  RECT rc = pWnd->GetChildrenLayoutRect();
  return MeasureIn(pRT, pWnd, text, rc.right - rc.left);
}

}  // namespace SUIUtil
