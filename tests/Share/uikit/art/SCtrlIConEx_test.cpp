// The scaled icon: loading at the window's scale, reloading on a scale change, fitted drawing,
// and who owns which icon.
#include <gtest/gtest.h>

#include <algorithm>

#include "uikit/SCtrlIConEx.h"
#include "art_support.h"

namespace uikittest {
namespace {

class IconExTest : public UiKitTest {
 protected:
  SCtrlIConEx* Make(SHostWnd& host, const std::string& attrs) {
    Show(host, "<iconex name='ico' " + attrs + "/>");
    return Child<SCtrlIConEx>(host, L"ico");
  }
  // The inked rectangle of the back buffer inside the control (the logo is opaque there).
  static RECT Ink(SHostWnd& host, SWindow* w) {
    RECT rc = w->GetWindowRect(), ink{9999, 9999, -1, -1};
    for (int y = rc.top; y < rc.bottom; ++y)
      for (int x = rc.left; x < rc.right; ++x)
        if (drv::Pixel(host.m_hWnd, x, y) != kWhite)
          ink = RECT{std::min<LONG>(ink.left, x), std::min<LONG>(ink.top, y), std::max<LONG>(ink.right, x + 1),
                     std::max<LONG>(ink.bottom, y + 1)};
    return ink;
  }
};

TEST_F(IconExTest, Src2LoadsAtTheScaleAndAgainWhenTheScaleChanges) {
  SHostWnd host;
  SCtrlIConEx* ico = Make(host, "pos='0,0' size='100,100' src2='ICON_LOGO:32'");
  ASSERT_NE(ico, nullptr);
  EXPECT_EQ(ico->GetIconBitmapInfo().bmWidth, 32);
  host.SSendMessage(UM_SETSCALE, 150);
  EXPECT_EQ(ico->GetIconBitmapInfo().bmWidth, 48);
  EXPECT_EQ(ico->GetIconBitmapInfo().bmHeight, 48);
  host.SSendMessage(UM_SETSCALE, 100);
  EXPECT_EQ(ico->GetIconBitmapInfo().bmWidth, 32);
  EXPECT_EQ(ico->GetIconSize(), 32);
}

TEST_F(IconExTest, AWholeNameTakesTheFirstSizeAndAMissingOneGivesNothing) {
  SHostWnd host;
  SCtrlIConEx* ico = Make(host, "pos='0,0' size='100,100' src2='ICON_LOGO'");
  EXPECT_EQ(ico->GetIconBitmapInfo().bmWidth, 32);  // the loader's default size
  EXPECT_EQ(ico->GetIconSize(), 16);                // half its logical width, as the rule says
  ico->SetAttribute(L"src2", L"NO_SUCH_ICON:32", FALSE);
  EXPECT_EQ(ico->GetIcon(), nullptr);
  EXPECT_FALSE(ico->ReadIconBitmapInfo());
  SIZE natural = ico->GetDesiredSize(-1, -1);
  EXPECT_EQ(natural.cx, 0);
  EXPECT_EQ(natural.cy, 0);
}

// Drawn at its own size, shrunk only to fit, centred.
TEST_F(IconExTest, TheIconIsDrawnAtItsSizeCentredAndShrunkToFit) {
  struct Case {
    const char* what;
    const char* attrs;
    RECT ink;  // back-buffer coordinates
  } cases[] = {
      {"48 in 32", "pos='0,0' size='32,32' src2='ICON_LOGO:48'", {0, 0, 32, 32}},
      {"48 in 64: 8 on every side", "pos='0,0' size='64,64' src2='ICON_LOGO:48'", {8, 8, 56, 56}},
      // Not taller than wide: the width decides, so a square icon in a flat box keeps 32 x 32,
      // centred and clipped to the window.
      {"32 in 40 x 20", "pos='0,0' size='40,20' src2='ICON_LOGO:32'", {4, 0, 36, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SHostWnd host;
    SCtrlIConEx* ico = Make(host, c.attrs);
    RECT ink = Ink(host, ico);
    EXPECT_EQ(ink.left, c.ink.left);
    EXPECT_EQ(ink.top, c.ink.top);
    EXPECT_EQ(ink.right, c.ink.right);
    EXPECT_EQ(ink.bottom, c.ink.bottom);
  }
}

TEST_F(IconExTest, AWideIconInASquareKeepsItsRatio) {
  // 64 x 32, opaque: a colour DIB of our own and an all-zero (opaque) mask.
  auto dib = [](uint32_t fill) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = 64;
    bi.bmiHeader.biHeight = -32;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP h = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bits) std::fill_n(static_cast<uint32_t*>(bits), 64 * 32, fill);
    return h;
  };
  HBITMAP color = dib(0xFF2F97FFu), maskBmp = dib(0);
  ICONINFO ii{TRUE, 32, 16, maskBmp, color};
  HICON wide = CreateIconIndirect(&ii);
  DeleteObject(color);
  DeleteObject(maskBmp);
  ASSERT_NE(wide, nullptr);
  SHostWnd host;
  SCtrlIConEx* ico = Make(host, "pos='0,0' size='40,40'");
  ico->SetIcon(wide);
  drv::PumpUntilIdle();
  RECT ink = Ink(host, ico);
  EXPECT_EQ(ink.left, 0);
  EXPECT_EQ(ink.right, 40);
  EXPECT_EQ(ink.top, 10);
  EXPECT_EQ(ink.bottom, 30);
  host.DestroyWindow();
  DestroyIcon(wide);
}

TEST_F(IconExTest, TheWindowDestroysItsOwnIconsButNeverTheCallers) {
  HICON mine = CopyIcon(SApplication::getSingleton().LoadIcon(L"ICON_LOGO:32"));
  ASSERT_NE(mine, nullptr);
  HICON first = nullptr;
  {
    SHostWnd host;
    SCtrlIConEx* ico = Make(host, "pos='0,0' size='40,40' src2='ICON_LOGO:32'");
    first = ico->GetIcon();
    ico->SetAttribute(L"src2", L"ICON_LOGO:24", FALSE);
    ICONINFO ii{};
    EXPECT_FALSE(GetIconInfo(first, &ii));  // replaced: destroyed
    ico->SetIcon(mine);
    EXPECT_EQ(ico->GetIcon(), mine);
    host.SSendMessage(UM_SETSCALE, 150);  // the caller's icon is not reloaded
    EXPECT_EQ(ico->GetIcon(), mine);
  }
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(mine, &ii));
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  EXPECT_TRUE(DestroyIcon(mine));
}

}  // namespace
}  // namespace uikittest
