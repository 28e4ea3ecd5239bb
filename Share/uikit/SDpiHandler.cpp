#include "uikit/SDpiHandler.h"

namespace SOUI {

int SnapScale(int percent) {
  static const int kScales[] = {100, 125, 150, 175, 200, 225, 250, 275, 300};
  int snapped = 100;
  for (int s : kScales)
    if (percent >= s) snapped = s;
  return snapped;
}

int WindowScale(HWND hWnd) {
  HDC dc = GetDC(hWnd);
  // Without a DC of its own the window reads the screen's, whose DPI is the same.
  if (!dc) hWnd = nullptr, dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(hWnd, dc);
  return dpi * 100 / 96;
}

}  // namespace SOUI
