// The bitmap holder and the image helpers over the GDI+ subset and the toolkit's bitmaps, checked
// against pictures and readers of ImageMagick.
#include "uikit/ImageUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host_files.h"
#include "uikit/ASyncBitmap.h"
#include "uikit_support.h"

namespace {

using namespace SOUI;
using drawtest::A;
using drawtest::B;
using drawtest::G;
using drawtest::R;

// The premultiplied 0xAARRGGBB word at (x, y) of a toolkit bitmap.
uint32_t At(IBitmap* bitmap, int x, int y) {
  return static_cast<const uint32_t*>(bitmap->GetPixelBits())[size_t(y) * bitmap->Width() + size_t(x)];
}

// A colour taken back from premultiplied form, channel by channel.
int Straight(int channel, int alpha) { return alpha ? (channel * 255 + alpha / 2) / alpha : 0; }

using ImageUtilTest = uikittest::UiKitTest;
using uikittest::Picture;

TEST_F(ImageUtilTest, LoadFromMemoryStoresOnlyWhatDecodes) {
  const std::string png = Picture({"-size", "30x20", "xc:#2F97FF"}, "a.png");
  const std::string html = "<html><body>404 Not Found</body></html>";
  struct Case {
    const char* what;
    const std::string* data;
    size_t length;
    bool enabled, ok, held;
  } cases[] = {
      {"a PNG", &png, png.size(), true, true, true},       {"an error page", &html, html.size(), true, false, false},
      {"no bytes", &png, 0, true, false, false},           {"no buffer", nullptr, 10, true, false, false},
      {"disabled", &png, png.size(), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CASyncBitmap holder;
    ASSERT_TRUE(holder.LoadFromMemory(png.data(), png.size()));  // a picture held before
    holder.SetEnabled(c.enabled);
    EXPECT_EQ(holder.LoadFromMemory(c.data ? c.data->data() : nullptr, c.length), c.ok);
    holder.Lock();
    CAutoRefPtr<IBitmap> held = holder.GetBitmap();
    holder.Unlock();
    EXPECT_EQ(held != nullptr, c.held);
    if (held) {
      EXPECT_EQ(held->Width(), 30u);
      EXPECT_EQ(held->Height(), 20u);
      EXPECT_EQ(At(held, 5, 5), 0xFF2F97FFu);
    }
  }
}

TEST_F(ImageUtilTest, ACircleCutIsClearInTheCornersOpaqueInTheCentreAndScaledToTheTarget) {
  const std::string png = Picture({"-size", "120x80", "xc:#2F97FF"}, "wide.png");
  struct Case {
    const char* what;
    RECT target;
    UINT w, h;
  } cases[] = {
      {"to 60 x 60", {0, 0, 60, 60}, 60, 60},
      {"own size", {0, 0, 0, 0}, 120, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CASyncBitmap holder;
    holder.SetShapeAndSize(CASyncBitmap::kCircle, c.target);
    ASSERT_TRUE(holder.LoadFromMemory(png.data(), png.size()));
    CAutoRefPtr<IBitmap> held = holder.GetBitmap();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->Width(), c.w);
    EXPECT_EQ(held->Height(), c.h);
    for (POINT corner :
         {POINT{0, 0}, POINT{LONG(c.w) - 1, 0}, POINT{0, LONG(c.h) - 1}, POINT{LONG(c.w) - 1, LONG(c.h) - 1}})
      EXPECT_EQ(A(At(held, corner.x, corner.y)), 0) << corner.x << "," << corner.y;
    uint32_t centre = At(held, c.w / 2, c.h / 2);
    EXPECT_TRUE(drawtest::Near(centre, 0xFF2F97FFu, 1)) << std::hex << centre;
    // The ellipse touches the middle of each edge.
    EXPECT_GT(A(At(held, 0, c.h / 2)), 0);
    EXPECT_GT(A(At(held, c.w / 2, 0)), 0);
  }
}

TEST_F(ImageUtilTest, SemiTransparentPixelsKeepTheirColourThroughTheConversionsAndTheCut) {
  const std::string png = Picture({"-size", "40x40", "xc:rgba(200,100,50,0.5)"}, "semi.png");
  CAutoRefPtr<IBitmap> decoded = ImageUtil::BitmapFromMemory(png.data(), png.size());
  ASSERT_TRUE(decoded);
  uint32_t p = At(decoded, 20, 20);
  EXPECT_NEAR(A(p), 128, 1);
  std::unique_ptr<Gdiplus::Bitmap> copy(ImageUtil::GdipBitmapFromBitmap(decoded));
  ASSERT_TRUE(copy);
  CAutoRefPtr<IBitmap> back = ImageUtil::BitmapFromGdip(copy.get());
  ASSERT_TRUE(back);
  EXPECT_TRUE(drawtest::Near(At(back, 20, 20), p, 2)) << std::hex << At(back, 20, 20) << " " << p;

  CASyncBitmap holder;
  holder.SetShapeAndSize(CASyncBitmap::kCircle, {0, 0, 0, 0});
  ASSERT_TRUE(holder.LoadFromMemory(png.data(), png.size()));
  uint32_t cut = At(holder.GetBitmap(), 20, 20);
  EXPECT_NEAR(A(cut), 128, 2);
  EXPECT_NEAR(Straight(R(cut), A(cut)), 200, 2);
  EXPECT_NEAR(Straight(G(cut), A(cut)), 100, 2);
  EXPECT_NEAR(Straight(B(cut), A(cut)), 50, 2);
}

TEST_F(ImageUtilTest, LoadFromFileReadsTheMachinesDrives) {
  hostfs::Put("drives/C/img/a.png", Picture({"-size", "8x6", "xc:#FF0000"}, "file.png"));
  struct Case {
    const char* what;
    const wchar_t* path;
    bool ok;
  } cases[] = {
      {"forward slashes", L"C:/img/a.png", true},
      {"backslashes", L"C:\\img\\a.png", true},
      {"missing", L"C:/img/b.png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CASyncBitmap holder;
    EXPECT_EQ(holder.LoadFromFile(c.path), c.ok);
    EXPECT_EQ(holder.GetBitmap() != nullptr, c.ok);
  }
}

TEST_F(ImageUtilTest, MimeTypesFollowTheExtensionAsWrittenAndNeverOverrunTheBuffer) {
  struct Case {
    const char* what;
    const wchar_t* name;
    size_t capacity;
    const wchar_t* mime;  // null: false
  } cases[] = {
      {"png", L"photo.png", 50, L"image/png"},       {"jpg", L"a.jpg", 50, L"image/jpeg"},
      {"jpeg", L"C:\\x\\a.jpeg", 50, L"image/jpeg"}, {"upper-case JPG is not jpeg", L"a.JPG", 50, L"image/JPG"},
      {"last dot", L"x.tar.gz", 50, L"image/gz"},    {"no dot", L"README", 50, nullptr},
      {"exactly fits", L"a.png", 10, L"image/png"},  {"one short", L"a.png", 9, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<wchar_t> buffer(c.capacity + 4, L'#');
    EXPECT_EQ(ImageUtil::GetMimeTypeByExt(c.name, buffer.data(), c.capacity), c.mime != nullptr);
    if (c.mime) {
      EXPECT_EQ(std::wstring(buffer.data()), c.mime);
    } else {
      EXPECT_EQ(std::count(buffer.begin(), buffer.end(), L'#'), ptrdiff_t(buffer.size()));
    }
    EXPECT_EQ(buffer[c.capacity], L'#');
  }
}

TEST_F(ImageUtilTest, SavedFilesAreReadByIdentify) {
  const std::string png = Picture({"-size", "32x24", "xc:#2F97FF"}, "src.png");
  std::unique_ptr<Gdiplus::Bitmap> image(ImageUtil::GdipBitmapFromMemory(png.data(), png.size()));
  ASSERT_TRUE(image);
  struct Case {
    const char* what;
    const wchar_t* path;
    const char* host;
    bool ok;
    std::string format;
  } cases[] = {
      {"png", L"C:\\out\\a.png", "drives/C/out/a.png", true, "PNG 32x24"},
      {"jpeg", L"C:\\out\\a.jpg", "drives/C/out/a.jpg", true, "JPEG 32x24"},
      {"bmp", L"C:\\out\\a.bmp", "drives/C/out/a.bmp", true, "BMP3 32x24"},
      {"no encoder", L"C:\\out\\a.gif", "drives/C/out/a.gif", false, ""},
      {"no extension", L"C:\\out\\a", "drives/C/out/a", false, ""},
  };
  hostfs::Put("drives/C/out/.keep", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ImageUtil::SaveImageToFile(image.get(), c.path, 90), c.ok);
    if (!c.ok) {
      EXPECT_FALSE(hostfs::Exists(c.host));
      continue;
    }
    auto r = drawtest::Exec({"identify", "-format", "%m %wx%h", hostfs::Path(c.host)});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.format);
  }
  CLSID clsid;
  EXPECT_TRUE(ImageUtil::GetEncoderClsid(L"image/png", &clsid));
  EXPECT_FALSE(ImageUtil::GetEncoderClsid(L"image/PNG", &clsid));
}

}  // namespace
