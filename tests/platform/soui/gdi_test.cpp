// GDI: DIB sections, DCs, blits, metrics, path compaction and memory streams.
#include <objbase.h>
#include <shlwapi.h>

#include "draw_support.h"
#include "qx/testing.h"
#include "screen_corner.h"

namespace {

using namespace drawtest;

HBITMAP Dib(int w, int h, uint32_t** bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* p = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  *bits = static_cast<uint32_t*>(p);
  return b;
}

TEST(Gdi, DibRowOrderBothWaysAndBitmapFields) {
  Factory f;
  for (int sign : {-1, 1}) {
    uint32_t* bits = nullptr;
    HBITMAP bmp = Dib(2, sign * 2, &bits);
    ASSERT_TRUE(bmp);
    bits[0] = bits[1] = 0xFFFF0000u;  // the first row in memory
    HDC mem = CreateCompatibleDC(nullptr);
    SelectObject(mem, bmp);
    auto rt = f.Target(2, 2);
    HDC hdc = rt->GetDC(0);
    EXPECT_TRUE(BitBlt(hdc, 0, 0, 2, 2, mem, 0, 0, SRCCOPY));
    rt->ReleaseDC(hdc);
    // Top-down rows start at the top, bottom-up rows at the bottom.
    EXPECT_EQ(Px(rt, 0, sign < 0 ? 0 : 1), 0xFFFF0000u) << sign;
    EXPECT_EQ(Px(rt, 0, sign < 0 ? 1 : 0), 0u) << sign;
    // Drawing into the DIB lands in the caller's rows the same way.
    auto blue = f.Target(2, 1, RGBA(0, 0, 255, 255));
    HDC src = blue->GetDC(0);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    EXPECT_TRUE(AlphaBlend(mem, 0, 0, 2, 1, src, 0, 0, 2, 1, bf));
    blue->ReleaseDC(src);
    EXPECT_EQ(bits[sign < 0 ? 0 : 2], 0xFF0000FFu) << sign;
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(bmp, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_EQ(bm.bmHeight, 2);
    EXPECT_EQ(bm.bmWidthBytes, 8);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmPlanes, 1);
    EXPECT_EQ(bm.bmBits, bits);
    EXPECT_EQ(GetCurrentObject(mem, OBJ_BITMAP), bmp);
    EXPECT_TRUE(DeleteDC(mem));
    EXPECT_TRUE(DeleteObject(bmp));
  }
  HBITMAP plain = CreateCompatibleBitmap(nullptr, 3, 4);
  BITMAP bm{};
  GetObjectW(plain, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmHeight, 4);
  EXPECT_EQ(bm.bmBits, nullptr);
  DeleteObject(plain);
}

TEST(Gdi, AlphaBlendConstantAlphaStretchAndRefusals) {
  uint32_t *dstBits, *srcBits;
  HBITMAP dst = Dib(10, -10, &dstBits), src = Dib(1, -1, &srcBits);
  std::fill(dstBits, dstBits + 100, 0xFFFFFFFFu);
  srcBits[0] = 0xFFFF0000u;
  HDC d = CreateCompatibleDC(nullptr), s = CreateCompatibleDC(nullptr);
  SelectObject(d, dst);
  SelectObject(s, src);
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 128, AC_SRC_ALPHA};
  EXPECT_TRUE(AlphaBlend(d, 0, 0, 10, 10, s, 0, 0, 1, 1, bf));
  for (int i : {0, 55, 99}) EXPECT_TRUE(Near(dstBits[i], 0xFFFF7F7Fu)) << i;
  std::fill(dstBits, dstBits + 100, 0xFFFFFFFFu);
  EXPECT_FALSE(AlphaBlend(d, 0, 0, 10, 10, s, 0, 0, 2, 2, bf));   // outside the source
  EXPECT_FALSE(AlphaBlend(d, 0, 0, -10, 10, s, 0, 0, 1, 1, bf));  // negative size
  EXPECT_FALSE(AlphaBlend(d, 0, 0, 10, 10, s, -1, 0, 1, 1, bf));
  EXPECT_EQ(dstBits[0], 0xFFFFFFFFu);
  DeleteDC(d);
  DeleteDC(s);
  DeleteObject(dst);
  DeleteObject(src);
}

TEST(Gdi, RenderTargetDcSharesOriginClipAndFont) {
  Factory f;
  auto rt = f.Target(20, 20);
  rt->OffsetViewportOrg(5, 5);
  RECT clip{0, 0, 4, 4};
  rt->PushClipRect(&clip, RGN_AND);
  auto font = f.Font(20);
  rt->SelectObject(font);
  uint32_t* bits;
  HBITMAP red = Dib(10, -10, &bits);
  std::fill(bits, bits + 100, 0xFFFF0000u);
  HDC mem = CreateCompatibleDC(nullptr);
  SelectObject(mem, red);
  HDC hdc = rt->GetDC(0);
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  EXPECT_TRUE(AlphaBlend(hdc, 0, 0, 10, 10, mem, 0, 0, 10, 10, bf));
  SIZE gdi{}, toolkit{};
  GetTextExtentPoint32W(hdc, L"Hello", 5, &gdi);
  rt->MeasureText(L"Hello", -1, &toolkit);
  EXPECT_EQ(gdi.cx, toolkit.cx);
  EXPECT_EQ(gdi.cy, toolkit.cy);
  rt->ReleaseDC(hdc);
  rt->PopClip();
  EXPECT_EQ(Px(rt, 5, 5), 0xFFFF0000u);
  EXPECT_EQ(Px(rt, 8, 8), 0xFFFF0000u);
  EXPECT_EQ(Px(rt, 9, 9), 0xFFFFFFFFu);  // outside the clip
  EXPECT_EQ(Px(rt, 4, 4), 0xFFFFFFFFu);  // before the origin
  DeleteDC(mem);
  DeleteObject(red);
}

TEST(Gdi, FontsSelectAndReadBack) {
  LOGFONTW lf = qx::draw::DefaultFont();
  lf.lfHeight = -16;
  HFONT font = CreateFontIndirectW(&lf);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ first = SelectObject(mem, font);
  EXPECT_EQ(GetCurrentObject(mem, OBJ_FONT), font);
  LOGFONTW back{};
  EXPECT_EQ(GetObjectW(font, sizeof back, &back), int(sizeof back));
  EXPECT_EQ(back.lfHeight, -16);
  LOGFONTW other = lf;
  other.lfHeight = -10;
  HFONT small = CreateFontIndirectW(&other);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(SelectObject(mem, small), font);
  SIZE a{}, b{};
  GetTextExtentPoint32W(mem, L"Wide", 4, &a);
  SelectObject(mem, font);
  GetTextExtentPoint32W(mem, L"Wide", 4, &b);
  EXPECT_LT(a.cx, b.cx);
  DeleteDC(mem);
  DeleteObject(font);
  DeleteObject(small);
}

TEST(Gdi, DeviceCapsFromThePrimaryMonitor) {
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  HDC mem = CreateCompatibleDC(nullptr);
  EXPECT_TRUE(BitBlt(screen, 0, 0, 1, 1, mem, 0, 0, SRCCOPY));  // the screen shows nothing
  {
    qx::machine::Json monitors = qx::machine::Json::array();
    monitors.push_back({{"width", 1920}, {"height", 1080}, {"dpi", 96}});
    monitors.push_back({{"width", 2880}, {"height", 1620}, {"dpi", 144}, {"primary", true}});
    qx::machine::Json patch = qx::machine::Json::object();
    patch["monitors"] = monitors;
    qx::test::TempMachine m(patch);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 144);
  }
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  DeleteDC(mem);
}

TEST(Gdi, PathCompactPathTable) {
  HDC hdc = CreateCompatibleDC(nullptr);
  LOGFONTW lf = qx::draw::DefaultFont();
  auto width = [&](const wchar_t* s) { return UINT(qx::draw::MeasureLine(lf, s).cx); };
  const wchar_t* path = L"C:\\a\\bbbbbb\\cccccc\\file.txt";
  struct Case {
    UINT dx;
    const wchar_t* want;
  } cases[] = {
      {1000, path},
      {width(L"C:\\a\\bbbbbb\\...\\file.txt"), L"C:\\a\\bbbbbb\\...\\file.txt"},
      {width(L"C:\\a\\...\\file.txt"), L"C:\\a\\...\\file.txt"},
      {width(L"C:\\...\\file.txt"), L"C:\\...\\file.txt"},
      {width(L"file..."), L"file..."},
  };
  for (const Case& c : cases) {
    wchar_t buf[MAX_PATH];
    wcscpy(buf, path);
    EXPECT_TRUE(PathCompactPathW(hdc, buf, c.dx));
    EXPECT_STREQ(buf, c.want) << c.dx;
  }
  DeleteDC(hdc);
}

TEST(OleStream, WriteSeekReadStatAndDeleteOnRelease) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_TRUE(h);
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(h, TRUE, &s), S_OK);
  ULONG n = 0;
  EXPECT_EQ(s->Write("hello world", 11, &n), S_OK);
  EXPECT_EQ(n, 11u);
  STATSTG st{};
  EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 11u);
  EXPECT_EQ(GlobalSize(h), 11u);
  LARGE_INTEGER pos{};
  pos.QuadPart = 6;
  ULARGE_INTEGER now{};
  EXPECT_EQ(s->Seek(pos, STREAM_SEEK_SET, &now), S_OK);
  EXPECT_EQ(now.QuadPart, 6u);
  char buf[16] = {};
  EXPECT_EQ(s->Read(buf, 16, &n), S_FALSE);  // short read at the end
  EXPECT_EQ(n, 5u);
  EXPECT_STREQ(buf, "world");
  auto* p = static_cast<char*>(GlobalLock(h));
  EXPECT_EQ(std::string(p, 5), "hello");
  GlobalUnlock(h);
  pos.QuadPart = -1;
  EXPECT_NE(s->Seek(pos, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(s->Release(), 0u);
  EXPECT_EQ(GlobalSize(h), 0u);  // freed with the stream
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 4);
  EXPECT_EQ(GlobalSize(fixed), 4u);
  EXPECT_EQ(GlobalFree(fixed), nullptr);
  EXPECT_EQ(GlobalFree(fixed), fixed);
}

TEST(Gdi, BlitsFromTheDesktopCopyTheHeadlessScreen) {
  qx::machine::Json monitors = qx::machine::Json::array();
  monitors.push_back({{"width", 100}, {"height", 50}, {"dpi", 96}});
  monitors.push_back({{"width", 60}, {"height", 80}, {"dpi", 96}});
  qx::machine::Json patch = qx::machine::Json::object();
  patch["monitors"] = monitors;
  qx::test::TempMachine machine(patch);
  HWND desktop = GetDesktopWindow();
  HDC screen = GetDC(desktop);
  ASSERT_NE(screen, nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 20;
  bi.bmiHeader.biHeight = -20;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  HGDIOBJ old = SelectObject(mem, dib);
  ASSERT_TRUE(BitBlt(mem, 0, 0, 20, 20, screen, 90, 40, SRCCOPY));
  const auto* px = static_cast<const uint32_t*>(bits);
  qx::test::ExpectTwoMonitorCorner(px);
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  EXPECT_EQ(ReleaseDC(desktop, screen), 1);
}

}  // namespace
