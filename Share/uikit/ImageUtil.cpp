#include "uikit/ImageUtil.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "SApp.h"

using namespace Gdiplus;
using SOUI::CAutoRefPtr;
using SOUI::IBitmap;

namespace ImageUtil {
namespace {

CAutoRefPtr<IBitmap> NewBitmap() {
  CAutoRefPtr<IBitmap> bitmap;
  SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  if (!app || !app->GetRenderFactory()) return bitmap;
  app->GetRenderFactory()->CreateBitmap(&bitmap);
  return bitmap;
}

int BytesPerPixel(PixelFormat format) { return ((format >> 8) & 0xFF) / 8; }

// Copies rows between a buffer of tight rows and a lock of its own stride.
void CopyRows(const BitmapData& lock, const void* from, bool intoLock) {
  size_t row = size_t(lock.Width) * BytesPerPixel(lock.PixelFormat);
  for (UINT y = 0; y < lock.Height; ++y) {
    auto* locked = static_cast<uint8_t*>(lock.Scan0) + ptrdiff_t(y) * lock.Stride;
    auto* tight = static_cast<uint8_t*>(const_cast<void*>(from)) + y * row;
    if (intoLock)
      std::memcpy(locked, tight, row);
    else
      std::memcpy(tight, locked, row);
  }
}

}  // namespace

Bitmap* GdipBitmapFromMemory(const void* data, size_t length) {
  if (!data || !length) return nullptr;
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || !stream) return nullptr;
  ULONG written = 0;
  Bitmap* bitmap = nullptr;
  if (SUCCEEDED(stream->Write(data, ULONG(length), &written)) && written == length) {
    bitmap = Bitmap::FromStream(stream, FALSE);
    if (bitmap && bitmap->GetLastStatus() != Ok) {
      delete bitmap;
      bitmap = nullptr;
    }
  }
  stream->Release();
  return bitmap;
}

CAutoRefPtr<IBitmap> BitmapFromMemory(const void* data, size_t length) {
  std::unique_ptr<Bitmap> decoded(GdipBitmapFromMemory(data, length));
  if (!decoded) return {};
  return BitmapFromGdip(decoded.get());
}

CAutoRefPtr<IBitmap> BitmapFromGdip(Image* image) {
  if (!image) return {};
  auto* bitmap = static_cast<Bitmap*>(image);
  Rect all(0, 0, INT(image->GetWidth()), INT(image->GetHeight()));
  BitmapData lock;
  if (bitmap->LockBits(&all, ImageLockModeRead, PixelFormat32bppPARGB, &lock) != Ok) return {};
  std::vector<uint8_t> pixels(size_t(all.Width) * size_t(all.Height) * 4);
  CopyRows(lock, pixels.data(), false);
  bitmap->UnlockBits(&lock);
  return BitmapFromPixels(pixels.data(), all.Width, all.Height);
}

Bitmap* GdipBitmapFromBitmap(IBitmap* bitmap) {
  if (!bitmap) return nullptr;
  return GdipBitmapFromPixels(bitmap->GetPixelBits(), INT(bitmap->Width()), INT(bitmap->Height()),
                              PixelFormat32bppPARGB);
}

Bitmap* MakeCircleImage(Image* image, uint64_t size) {
  if (!image) return nullptr;
  INT iw = INT(image->GetWidth()), ih = INT(image->GetHeight());
  INT w = INT(int32_t(uint32_t(size & 0xFFFFFFFFu)));
  INT h = INT(int32_t(uint32_t(size >> 32)));
  if (w <= 0) w = iw;
  if (h == 0) h = ih;
  auto canvas = std::make_unique<Bitmap>(iw, ih, PixelFormat32bppARGB);
  {
    TextureBrush brush(image, WrapModeClamp, Rect(0, 0, iw, ih));
    brush.ScaleTransform(1.0f, 1.0f);
    Graphics g(canvas.get());
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    g.FillEllipse(&brush, 0, 0, iw, ih);
  }
  if (w == iw && h == ih) return canvas.release();
  auto scaled = std::make_unique<Bitmap>(w, h, PixelFormat32bppARGB);
  Graphics g(scaled.get());
  g.SetInterpolationMode(InterpolationModeHighQualityBilinear);
  g.SetSmoothingMode(SmoothingModeHighSpeed);
  g.DrawImage(canvas.get(), 0, 0, w, h);
  return scaled.release();
}

CAutoRefPtr<IBitmap> BitmapFromPixels(const void* pixels, int width, int height) {
  CAutoRefPtr<IBitmap> bitmap = NewBitmap();
  if (!bitmap || FAILED(bitmap->Init(width, height, const_cast<void*>(pixels)))) return {};
  return bitmap;
}

Bitmap* GdipBitmapFromPixels(const void* pixels, int width, int height, PixelFormat format) {
  if (!pixels) return nullptr;
  auto bitmap = std::make_unique<Bitmap>(width, height, format);
  Rect all(0, 0, width, height);
  BitmapData lock;
  if (bitmap->LockBits(&all, ImageLockModeWrite, format, &lock) != Ok) return nullptr;
  CopyRows(lock, pixels, true);
  if (bitmap->UnlockBits(&lock) != Ok) return nullptr;
  return bitmap.release();
}

bool SaveHBitmapToFile(HBITMAP handle, const wchar_t* path, long quality) {
  std::unique_ptr<Bitmap> bitmap(Bitmap::FromHBITMAP(handle, nullptr));
  return SaveImageToFile(bitmap.get(), path, quality);
}

bool SaveImageToFile(Image* image, const wchar_t* path, long quality) {
  if (!image || !path) return false;
  wchar_t mime[50];
  CLSID encoder;
  if (!GetMimeTypeByExt(path, mime, 50) || !GetEncoderClsid(mime, &encoder)) return false;
  EncoderParameters parameters;
  parameters.Count = 1;
  parameters.Parameter[0].Guid = EncoderQuality;
  parameters.Parameter[0].NumberOfValues = 1;
  parameters.Parameter[0].Type = EncoderParameterValueTypeLong;
  parameters.Parameter[0].Value = &quality;
  return image->Save(path, &encoder, &parameters) == Ok;
}

bool GetMimeTypeByExt(const wchar_t* name, wchar_t* buffer, size_t capacity) {
  if (!name || !buffer) return false;
  const wchar_t* dot = wcsrchr(name, L'.');
  if (!dot) return false;
  std::wstring ext(dot);
  std::wstring mime = ext == L".jpg" || ext == L".jpeg" ? L"image/jpeg" : L"image/" + ext.substr(1);
  if (mime.size() + 1 > capacity) return false;
  std::memcpy(buffer, mime.c_str(), (mime.size() + 1) * sizeof(wchar_t));
  return true;
}

bool GetEncoderClsid(const wchar_t* mime, CLSID* clsid) {
  UINT count = 0, bytes = 0;
  if (GdipGetImageEncodersSize(&count, &bytes) != Ok || bytes == 0 || !mime) return false;
  std::vector<uint8_t> buffer(bytes);
  auto* encoders = reinterpret_cast<ImageCodecInfo*>(buffer.data());
  if (GdipGetImageEncoders(count, bytes, encoders) != Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (encoders[i].MimeType && wcscmp(encoders[i].MimeType, mime) == 0) {
      if (clsid) *clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace ImageUtil
