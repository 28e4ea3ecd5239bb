// The drawing calls in the order the program's start-up, web view, image helpers and GIF
// skin make them, and the PNG writer read back by ImageMagick.
#include <gdiplus.h>
#include <objbase.h>

#include <cstring>

#include "draw_support.h"
#include "test_paths.h"

namespace {

using namespace drawtest;
using namespace Gdiplus;

TEST(Flows, StartupAndShutdownOrder) {
  ULONG_PTR token = 0;
  GdiplusStartupInput input;
  ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);  // before the entry point
  auto font = ReadHost("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  DWORD count = 0;
  HANDLE embedded = AddFontMemResourceEx(font.data(), DWORD(font.size()), nullptr, &count);
  ASSERT_TRUE(embedded);
  {
    SComMgr mgr(nullptr);
    EXPECT_STREQ(mgr.GetImgDecoderName(), L"imgdecoder-gdip");
    CAutoRefPtr<IRenderFactory> render;
    CAutoRefPtr<IImgDecoderFactory> decoders;
    ASSERT_TRUE(mgr.CreateRender_Skia(reinterpret_cast<IObjRef**>(&render)));
    ASSERT_TRUE(mgr.CreateImgDecoder(reinterpret_cast<IObjRef**>(&decoders)));
    render->SetImgDecoderFactory(decoders);
    EXPECT_EQ(render->GetImgDecoderFactory(), decoders.Get());
    render = nullptr;  // shutdown 8: the render factory, then the decoder factory
    decoders = nullptr;
  }
  EXPECT_TRUE(RemoveFontMemResourceEx(embedded));  // shutdown 9
  GdiplusShutdown(token);
}

using FlowsGdiplus = WithGdiplus;

// The web view's scaled paint: the view DC's bitmap through GDI+ into the target's DC.
TEST_F(FlowsGdiplus, WebViewScaledPaintThroughGdiplus) {
  Factory f;
  // The engine's view: a memory DC with a 40 x 20 premultiplied DIB, half-transparent green.
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 40, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP view = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::fill(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + 800, 0xFF00FF00u);
  HDC viewDc = CreateCompatibleDC(nullptr);
  SelectObject(viewDc, view);

  auto rt = f.Target(40, 40);
  CAutoRefPtr<IRegion> rgn;
  rt->CreateRegion(&rgn);
  RECT c{0, 0, 20, 10};
  rgn->CombineRect(&c, RGN_COPY);
  rgn->CombineRoundRect(&c, POINT{4, 4}, RGN_AND);
  rt->PushClipRegion(rgn, RGN_AND);
  RECT p;
  rt->GetClipBox(&p);
  EXPECT_EQ(p.right, 20);
  EXPECT_EQ(p.bottom, 10);
  HDC h = rt->GetDC(0);
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(GetCurrentObject(viewDc, OBJ_BITMAP), sizeof bm, &bm), int(sizeof bm));
  Bitmap copy(bm.bmWidth, std::abs(bm.bmHeight), PixelFormat32bppARGB);
  BitmapData d;
  ASSERT_EQ(copy.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &d), Ok);
  std::memcpy(d.Scan0, bm.bmBits, size_t(bm.bmWidth) * size_t(std::abs(bm.bmHeight)) * 4);
  copy.UnlockBits(&d);
  Image* thumb = copy.GetThumbnailImage(20, 10, nullptr, nullptr);
  ASSERT_NE(thumb, nullptr);
  {
    Graphics g(h);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    EXPECT_EQ(g.DrawImage(thumb, Rect(0, 0, 20, 10), 0, 0, int(thumb->GetWidth()), int(thumb->GetHeight()), UnitPixel),
              Ok);
  }
  delete thumb;
  rt->ReleaseDC(h);
  rt->PopClip();
  EXPECT_EQ(Px(rt, 10, 5), 0xFF00FF00u);
  EXPECT_EQ(Px(rt, 0, 0), 0xFFFFFFFFu);  // the rounded corner stays clear
  EXPECT_EQ(Px(rt, 25, 5), 0xFFFFFFFFu);
  DeleteDC(viewDc);
  DeleteObject(view);
}

// The image helpers' circle cut: a clamp texture brush filled as an ellipse, then scaled.
TEST_F(FlowsGdiplus, CircleCutAndScaledCopy) {
  Bitmap picture(120, 80, PixelFormat32bppARGB);
  BitmapData d;
  picture.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &d);
  std::fill(static_cast<uint32_t*>(d.Scan0), static_cast<uint32_t*>(d.Scan0) + 120 * 80, 0xFF2040F0u);
  picture.UnlockBits(&d);
  Bitmap canvas(120, 80, PixelFormat32bppARGB);
  {
    TextureBrush brush(&picture, WrapModeClamp, Rect(0, 0, 120, 80));
    brush.ScaleTransform(1.0f, 1.0f);
    Graphics g(&canvas);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    ASSERT_EQ(g.FillEllipse(&brush, 0, 0, 120, 80), Ok);
  }
  canvas.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &d);
  for (int i : {0, 119, 79 * 120, 79 * 120 + 119}) EXPECT_EQ(static_cast<uint32_t*>(d.Scan0)[i] >> 24, 0u) << i;
  canvas.UnlockBits(&d);
  Bitmap small(60, 60, PixelFormat32bppARGB);
  {
    Graphics g(&small);
    g.SetInterpolationMode(InterpolationModeHighQualityBilinear);
    g.SetSmoothingMode(SmoothingModeHighSpeed);
    ASSERT_EQ(g.DrawImage(&canvas, 0, 0, 60, 60), Ok);
  }
  small.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &d);
  auto* px = static_cast<uint32_t*>(d.Scan0);
  EXPECT_EQ(px[0] >> 24, 0u);
  EXPECT_EQ(px[30 * 60 + 30], 0xFF2040F0u);
  EXPECT_EQ(px[30 * 60 + 0] >> 24 > 0, true);
  small.UnlockBits(&d);
}

// The GIF skin's decoding from memory: a fixed global block, a stream that frees it.
TEST_F(FlowsGdiplus, GifSkinFromMemory) {
  auto gif = ReadHost(qx::test::SourceDir() + "/resources/images/loading_dotted_v3.gif");
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, gif.size());
  std::memcpy(GlobalLock(block), gif.data(), gif.size());
  GlobalUnlock(block);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
  auto* image = new Bitmap(stream, FALSE);
  ASSERT_EQ(image->GetLastStatus(), Ok);
  GUID dim;
  image->GetFrameDimensionsList(&dim, 1);
  UINT frames = image->GetFrameCount(&dim);
  EXPECT_EQ(frames, 38u);
  Factory f;
  CAutoRefPtr<IBitmap> last;
  for (UINT i = 0; i < frames; ++i) {
    ASSERT_EQ(image->SelectActiveFrame(&FrameDimensionTime, i), Ok);
    Bitmap frame(int(image->GetWidth()), int(image->GetHeight()), PixelFormat32bppPARGB);
    {
      Graphics g(&frame);
      g.DrawImage(image, 0, 0);
    }
    BitmapData d;
    frame.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &d);
    last = nullptr;
    f.render->CreateBitmap(&last);
    last->Init(int(d.Width), int(d.Height), d.Scan0);
    frame.UnlockBits(&d);
  }
  delete image;
  stream->Release();
  EXPECT_EQ(GlobalSize(block), 0u);  // freed with the stream
  auto rt = f.Target(200, 48);
  RECT dst{0, 0, 200, 48};
  rt->DrawBitmapEx(&dst, last, nullptr, MAKELONG(EM_STRETCH, 0), 255);
  EXPECT_EQ(Px(rt, 4 * 7, 24), 0xFF2F97FFu);  // frame 37: the bright dot is back near the left
}

TEST(PngWriter, SemiTransparentPixelsReadBackByImageMagick) {
  Factory f;
  auto rt = f.Target(4, 4, RGBA(0, 0, 0, 0));
  RECT r{0, 0, 4, 4};
  rt->FillSolidRect(&r, RGBA(0x20, 0x80, 0xF0, 0x60));
  std::string path = TempDir() + "/semi.png";
  std::string error;
  ASSERT_TRUE(qx::draw::WritePng(qx::draw::TargetCanvas(rt)->surface(), path, &error)) << error;
  ExecResult out = Exec({"convert", path, "-format",
                         "%[fx:int(255*p{1,1}.r+0.5)] %[fx:int(255*p{1,1}.g+0.5)] "
                         "%[fx:int(255*p{1,1}.b+0.5)] %[fx:int(255*p{1,1}.a+0.5)]",
                         "info:"});
  ASSERT_EQ(out.code, 0);
  int rr, g, b, a;
  ASSERT_EQ(std::sscanf(out.out.c_str(), "%d %d %d %d", &rr, &g, &b, &a), 4) << out.out;
  EXPECT_NEAR(rr, 0x20, 1);
  EXPECT_NEAR(g, 0x80, 1);
  EXPECT_NEAR(b, 0xF0, 1);
  EXPECT_NEAR(a, 0x60, 1);
  std::string error2;
  EXPECT_FALSE(qx::draw::WritePng(qx::draw::TargetCanvas(rt)->surface(), "/nonexistent/dir/x.png", &error2));
  EXPECT_FALSE(error2.empty());
}

}  // namespace
