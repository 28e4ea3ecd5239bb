#include "uikit/SSkinGif.h"

#include <windows.h>
#include <gdiplus.h>
#include <objbase.h>

#include <cstring>
#include <memory>

namespace SOUI {

namespace {

// The delays of PropertyTagFrameDelay, missing ones 0.
std::vector<int> FrameDelays(Gdiplus::Image* image, size_t count) {
  std::vector<int> delays(count, 0);
  UINT size = image->GetPropertyItemSize(PropertyTagFrameDelay);
  if (size < sizeof(Gdiplus::PropertyItem)) return delays;
  std::vector<unsigned char> buf(size);
  auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buf.data());
  if (image->GetPropertyItem(PropertyTagFrameDelay, size, item) != Gdiplus::Ok || !item->value) return delays;
  size_t n = std::min<size_t>(count, item->length / sizeof(UINT32));
  for (size_t i = 0; i < n; ++i) {
    UINT32 d = 0;
    memcpy(&d, static_cast<unsigned char*>(item->value) + i * sizeof(UINT32), sizeof(d));
    delays[i] = static_cast<int>(d);
  }
  return delays;
}

// The active frame drawn into a 32bppPARGB bitmap and copied into a toolkit bitmap.
CAutoRefPtr<IBitmap> FrameBitmap(Gdiplus::Image* image, UINT w, UINT h) {
  CAutoRefPtr<IBitmap> bmp;
  SApplication* app = SApplication::getSingletonPtr();
  if (!app || !app->GetRenderFactory() || !app->GetRenderFactory()->CreateBitmap(&bmp)) return nullptr;
  Gdiplus::Bitmap canvas(static_cast<INT>(w), static_cast<INT>(h), PixelFormat32bppPARGB);
  {
    Gdiplus::Graphics g(&canvas);
    g.DrawImage(image, 0, 0);
  }
  Gdiplus::Rect all(0, 0, static_cast<INT>(w), static_cast<INT>(h));
  Gdiplus::BitmapData data;
  if (canvas.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) return nullptr;
  // The toolkit's rows are exactly w x 4 bytes.
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (UINT y = 0; y < h; ++y)
    memcpy(px.data() + static_cast<size_t>(y) * w * 4, static_cast<unsigned char*>(data.Scan0) + y * data.Stride,
           w * 4);
  canvas.UnlockBits(&data);
  if (FAILED(bmp->Init(static_cast<int>(w), static_cast<int>(h), px.data()))) return nullptr;
  return bmp;
}

}  // namespace

int SSkinGif::DecodeFrames(Gdiplus::Image* pImage) {
  frames_.clear();
  current_ = 0;
  UINT dims = pImage->GetFrameDimensionsCount();
  if (dims == 0) return 0;
  std::vector<GUID> ids(dims);
  pImage->GetFrameDimensionsList(ids.data(), dims);
  UINT count = pImage->GetFrameCount(&ids[0]);
  std::vector<int> delays = FrameDelays(pImage, count);
  UINT w = pImage->GetWidth(), h = pImage->GetHeight();
  frames_.resize(count);
  for (UINT i = 0; i < count; ++i) {
    pImage->SelectActiveFrame(&FrameDimensionTime, i);
    frames_[i].bitmap = FrameBitmap(pImage, w, h);
    frames_[i].delay = delays[i];
  }
  return static_cast<int>(count);
}

int SSkinGif::LoadFromFile(LPCWSTR pszFileName) {
  std::unique_ptr<Gdiplus::Bitmap> image(Gdiplus::Bitmap::FromFile(pszFileName, FALSE));
  if (!image || image->GetLastStatus() != Gdiplus::Ok) return 0;
  return DecodeFrames(image.get());
}

int SSkinGif::LoadFromMemory(LPVOID pBits, size_t szData) {
  if (!pBits || szData == 0) return 0;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, szData);
  void* bytes = block ? GlobalLock(block) : nullptr;
  if (!bytes) {
    if (block) GlobalFree(block);
    return 0;
  }
  memcpy(bytes, pBits, szData);
  GlobalUnlock(block);
  IStream* stream = nullptr;
  // The stream frees the block when it is released.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return 0;
  }
  int frames = 0;
  {
    std::unique_ptr<Gdiplus::Bitmap> image(Gdiplus::Bitmap::FromStream(stream, FALSE));
    if (image && image->GetLastStatus() == Gdiplus::Ok) frames = DecodeFrames(image.get());
  }
  stream->Release();
  return frames;
}

HRESULT SSkinGif::OnAttrSrc(const SStringW& value, BOOL) {
  std::vector<SStringW> parts = SAttr::Split(value, L':');
  SStringW type = parts.size() == 2 ? parts[0] : SStringW(L"gif");
  SStringW name = parts.size() == 2 ? parts[1] : value;
  SApplication* app = SApplication::getSingletonPtr();
  size_t size = app ? app->GetRawBufferSize(type.c_str(), name.c_str()) : 0;
  if (size == 0) return S_OK;
  std::vector<unsigned char> buf(size);
  if (app->GetRawBuffer(type.c_str(), name.c_str(), buf.data(), size)) LoadFromMemory(buf.data(), size);
  return S_OK;
}

}  // namespace SOUI
