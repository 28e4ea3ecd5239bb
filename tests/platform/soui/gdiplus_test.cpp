// GDI+: start-up, pixel locks, decoding, GIF frames and delays, brushes, graphics, encoders.
#include <gdiplus.h>
#include <objbase.h>

#include <filesystem>

#include "draw_support.h"
#include "qx/machine.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "test_paths.h"

namespace {

using namespace drawtest;
using namespace Gdiplus;

using GdiplusTest = WithGdiplus;

IStream* StreamOf(const std::vector<uint8_t>& bytes) {
  IStream* s = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  s->Write(bytes.data(), ULONG(bytes.size()), nullptr);
  return s;
}

std::string GifPath() { return qx::test::SourceDir() + "/resources/images/loading_dotted_v3.gif"; }

// The Windows path of a copy of a host file on the machine's C: drive.
std::wstring OnDriveC(const std::string& host, const std::string& name) {
  std::string dst = qx::machine::Root() + "/drives/C/" + name;
  std::filesystem::copy_file(host, dst, std::filesystem::copy_options::overwrite_existing);
  return L"C:\\" + qx::utf8::Decode(name);
}

TEST(Gdiplus, CallsBeforeStartupGiveNotInitialized) {
  Bitmap b(2, 2, PixelFormat32bppARGB);
  EXPECT_EQ(b.GetLastStatus(), GdiplusNotInitialized);
  EXPECT_EQ(b.GetWidth(), 0u);
  EXPECT_EQ(b.GetLastStatus(), GdiplusNotInitialized);
  UINT n = 0, size = 0;
  EXPECT_EQ(GetImageEncodersSize(&n, &size), GdiplusNotInitialized);
  ULONG_PTR token;
  GdiplusStartupInput input;
  ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
  Bitmap ok(2, 2, PixelFormat32bppARGB);
  EXPECT_EQ(ok.GetLastStatus(), Ok);
  GdiplusShutdown(token);
  EXPECT_EQ(ok.GetWidth(), 0u);
  EXPECT_EQ(ok.GetLastStatus(), GdiplusNotInitialized);
}

TEST_F(GdiplusTest, LockBitsConvertsBetweenStoredAndRequestedFormats) {
  struct Case {
    PixelFormat stored;
    uint32_t written;  // in the stored format
    PixelFormat requested;
    uint32_t want;  // 24bpp: 0x00RRGGBB
  } cases[] = {
      {PixelFormat32bppARGB, 0x80C86432u, PixelFormat32bppARGB, 0x80C86432u},
      {PixelFormat32bppARGB, 0x80C86432u, PixelFormat32bppPARGB, 0x80643219u},
      {PixelFormat32bppARGB, 0x80C86432u, PixelFormat24bppRGB, 0x00C86432u},
      {PixelFormat32bppPARGB, 0x80643219u, PixelFormat32bppPARGB, 0x80643219u},
      {PixelFormat32bppPARGB, 0x80643219u, PixelFormat32bppARGB, 0x80C76432u},
      {PixelFormat32bppPARGB, 0x80643219u, PixelFormat24bppRGB, 0x00C76432u},
  };
  for (const Case& c : cases) {
    Bitmap b(3, 2, c.stored);
    BitmapData w;
    Rect r(1, 1, 1, 1);
    ASSERT_EQ(b.LockBits(&r, ImageLockModeWrite, c.stored, &w), Ok);
    *static_cast<uint32_t*>(w.Scan0) = c.written;
    ASSERT_EQ(b.UnlockBits(&w), Ok);
    BitmapData d;
    ASSERT_EQ(b.LockBits(&r, ImageLockModeRead, c.requested, &d), Ok);
    uint32_t got;
    if (c.requested == PixelFormat24bppRGB) {
      auto* p = static_cast<uint8_t*>(d.Scan0);
      got = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
      EXPECT_EQ(d.Stride, 4);
    } else {
      got = *static_cast<uint32_t*>(d.Scan0);
    }
    EXPECT_TRUE(Near(got, c.want)) << std::hex << c.stored << " as " << c.requested;
    EXPECT_EQ(b.UnlockBits(&d), Ok);
    EXPECT_EQ(b.GetPixelFormat(), c.stored);
  }
  Bitmap b(2, 2);
  BitmapData d;
  Rect outside(1, 1, 2, 2);
  EXPECT_EQ(b.LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &d), InvalidParameter);
  ASSERT_EQ(b.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &d), Ok);
  EXPECT_EQ(b.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &d), WrongState);
  b.UnlockBits(&d);
}

TEST_F(GdiplusTest, StreamsThatAreNoPictureAreRefused) {
  std::string html = "<html><body>Not found</body></html>";
  IStream* s = StreamOf(std::vector<uint8_t>(html.begin(), html.end()));
  Bitmap b(s);
  EXPECT_NE(b.GetLastStatus(), Ok);
  s->Release();
  Bitmap missing(L"C:\\no\\such.png");
  EXPECT_NE(missing.GetLastStatus(), Ok);
}

TEST_F(GdiplusTest, LoadingGifFramesDelaysAndFrame19) {
  Bitmap gif(OnDriveC(GifPath(), "loading.gif").c_str());
  ASSERT_EQ(gif.GetLastStatus(), Ok);
  EXPECT_EQ(gif.GetWidth(), 50u);
  EXPECT_EQ(gif.GetHeight(), 12u);
  ASSERT_EQ(gif.GetFrameDimensionsCount(), 1u);
  GUID dim;
  gif.GetFrameDimensionsList(&dim, 1);
  EXPECT_TRUE(dim == FrameDimensionTime);
  ASSERT_EQ(gif.GetFrameCount(&FrameDimensionTime), 38u);
  UINT size = gif.GetPropertyItemSize(PropertyTagFrameDelay);
  ASSERT_EQ(size, sizeof(PropertyItem) + 38 * 4);
  std::vector<uint8_t> buf(size);
  auto* item = reinterpret_cast<PropertyItem*>(buf.data());
  ASSERT_EQ(gif.GetPropertyItem(PropertyTagFrameDelay, size, item), Ok);
  EXPECT_EQ(item->type, PropertyTagTypeLong);
  EXPECT_EQ(item->length, 38u * 4);
  for (int i = 0; i < 38; ++i) EXPECT_EQ(static_cast<uint32_t*>(item->value)[i], 4u) << i;

  // Frame 19 drawn into a PARGB bitmap (as the GIF skin decodes) against ImageMagick's.
  ASSERT_EQ(gif.SelectActiveFrame(&FrameDimensionTime, 19), Ok);
  Bitmap frame(50, 12, PixelFormat32bppPARGB);
  {
    Graphics g(&frame);
    ASSERT_EQ(g.DrawImage(&gif, 0, 0, 50, 12), Ok);
  }
  BitmapData d;
  ASSERT_EQ(frame.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &d), Ok);
  ExecResult magick = Exec({"convert", GifPath(), "-coalesce", "-depth", "8", "rgba:-"});
  ASSERT_EQ(magick.out.size(), 38u * 50 * 12 * 4);
  const auto* ref = reinterpret_cast<const uint8_t*>(magick.out.data()) + 19 * 50 * 12 * 4;
  int checked = 0;
  for (int i = 0; i < 50 * 12; ++i) {
    uint32_t straight = (uint32_t(ref[i * 4 + 3]) << 24) | (uint32_t(ref[i * 4]) << 16) |
                        (uint32_t(ref[i * 4 + 1]) << 8) | ref[i * 4 + 2];
    uint32_t want;
    qx::draw::Premultiply(&straight, &want, 1);
    EXPECT_TRUE(Near(static_cast<uint32_t*>(d.Scan0)[i], want)) << i;
    checked += (straight >> 24) != 0;
  }
  EXPECT_GT(checked, 50);
  frame.UnlockBits(&d);
}

TEST_F(GdiplusTest, PngHasNoFrameDelayAndOnePage) {
  Bitmap b(OnDriveC(qx::test::SourceDir() + "/resources/icons/ICON_LOGO.ico", "logo.ico").c_str());
  EXPECT_NE(b.GetLastStatus(), Ok);  // no ICO codec here
  std::string png = TempDir() + "/a.png";
  Exec({"convert", "-size", "5x4", "xc:#102030", "PNG32:" + png});
  Bitmap p(OnDriveC(png, "a.png").c_str());
  ASSERT_EQ(p.GetLastStatus(), Ok);
  EXPECT_EQ(p.GetPropertyItemSize(PropertyTagFrameDelay), 0u);
  EXPECT_EQ(p.GetLastStatus(), PropertyNotFound);
  EXPECT_EQ(p.GetFrameCount(&FrameDimensionPage), 1u);
  EXPECT_EQ(p.GetPixelFormat(), PixelFormat32bppARGB);
}

TEST_F(GdiplusTest, EncodersInOrderAndSavedFilesReadBack) {
  UINT n = 0, size = 0;
  ASSERT_EQ(GetImageEncodersSize(&n, &size), Ok);
  ASSERT_EQ(n, 3u);
  std::vector<uint8_t> buf(size);
  auto* codecs = reinterpret_cast<ImageCodecInfo*>(buf.data());
  ASSERT_EQ(GetImageEncoders(n, size, codecs), Ok);
  EXPECT_STREQ(codecs[0].MimeType, L"image/bmp");
  EXPECT_STREQ(codecs[1].MimeType, L"image/jpeg");
  EXPECT_STREQ(codecs[2].MimeType, L"image/png");
  Bitmap b(20, 10, PixelFormat32bppARGB);
  BitmapData d;
  b.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &d);
  std::fill(static_cast<uint32_t*>(d.Scan0), static_cast<uint32_t*>(d.Scan0) + 200, 0x8000FF00u);
  b.UnlockBits(&d);
  long quality = 90;
  EncoderParameters params{1, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &quality}}};
  struct Case {
    int codec;
    const wchar_t* name;
    const char* format;
  } cases[] = {{2, L"C:\\out.png", "PNG"}, {1, L"C:\\out.jpg", "JPEG"}, {0, L"C:\\out.bmp", "BMP3"}};
  for (const Case& c : cases) {
    ASSERT_EQ(b.Save(c.name, &codecs[c.codec].Clsid, &params), Ok);
    std::string host = qx::machine::Root() + "/drives/C/out." + (c.codec == 2 ? "png" : c.codec == 1 ? "jpg" : "bmp");
    ExecResult r = Exec({"identify", "-format", "%m %w %h", host});
    EXPECT_EQ(r.out, std::string(c.format) + " 20 10");
  }
  ExecResult alpha =
      Exec({"convert", qx::machine::Root() + "/drives/C/out.png", "-format", "%[fx:int(255*u.a+0.5)]", "info:"});
  EXPECT_EQ(alpha.out, "128");
}

TEST_F(GdiplusTest, FromHbitmapThumbnailAndGraphicsOnADc) {
  Factory f;
  auto rt = f.Target(8, 8, RGBA(255, 0, 0, 128));
  HDC hdc = rt->GetDC(0);
  HBITMAP hbm = static_cast<HBITMAP>(GetCurrentObject(hdc, OBJ_BITMAP));
  Bitmap* b = Bitmap::FromHBITMAP(hbm, nullptr);
  ASSERT_EQ(b->GetLastStatus(), Ok);
  EXPECT_EQ(b->GetPixelFormat(), PixelFormat32bppRGB);
  BitmapData d;
  b->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &d);
  EXPECT_EQ(*static_cast<uint32_t*>(d.Scan0), 0xFF800000u);  // premultiplied colour, alpha dropped
  b->UnlockBits(&d);
  Image* thumb = b->GetThumbnailImage(4, 2);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->GetWidth(), 4u);
  EXPECT_EQ(thumb->GetHeight(), 2u);
  EXPECT_EQ(thumb->GetPixelFormat(), PixelFormat32bppPARGB);
  // Graphics on the target's DC draws into the target.
  Bitmap blue(2, 2, PixelFormat32bppARGB);
  blue.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &d);
  std::fill(static_cast<uint32_t*>(d.Scan0), static_cast<uint32_t*>(d.Scan0) + 4, 0xFF0000FFu);
  blue.UnlockBits(&d);
  {
    Graphics g(hdc);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    EXPECT_EQ(g.DrawImage(&blue, Rect(2, 2, 4, 4), 0, 0, 2, 2, UnitPixel), Ok);
  }
  rt->ReleaseDC(hdc);
  EXPECT_EQ(Px(rt, 3, 3), 0xFF0000FFu);
  EXPECT_EQ(Px(rt, 0, 0), 0x80800000u);
  delete thumb;
  delete b;
}

}  // namespace

namespace {

using namespace drawtest;
using namespace Gdiplus;

TEST_F(WithGdiplus, WriteAndReadFaultsReachSaveAndDecoding) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"faults": [
      {"path": "C:\\full\\*", "write_fails_after": 10},
      {"path": "C:\\bad\\*", "read_error_at": 20, "error": 1117}]})"));
  std::filesystem::create_directories(qx::machine::Root() + "/drives/C/full");
  std::filesystem::create_directories(qx::machine::Root() + "/drives/C/bad");
  UINT n = 0, size = 0;
  GetImageEncodersSize(&n, &size);
  std::vector<uint8_t> buf(size);
  auto* codecs = reinterpret_cast<ImageCodecInfo*>(buf.data());
  GetImageEncoders(n, size, codecs);
  Bitmap b(8, 8, PixelFormat32bppARGB);
  EXPECT_EQ(b.Save(L"C:\\full\\a.png", &codecs[2].Clsid, nullptr), Win32Error);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  ASSERT_EQ(b.Save(L"C:\\a.png", &codecs[2].Clsid, nullptr), Ok);
  std::filesystem::copy_file(qx::machine::Root() + "/drives/C/a.png", qx::machine::Root() + "/drives/C/bad/a.png");
  Bitmap ok(L"C:\\a.png");
  EXPECT_EQ(ok.GetLastStatus(), Ok);
  Bitmap bad(L"C:\\bad\\a.png");
  EXPECT_NE(bad.GetLastStatus(), Ok);
}

}  // namespace
