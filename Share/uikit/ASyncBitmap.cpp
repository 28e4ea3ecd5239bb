#include "uikit/ASyncBitmap.h"

#include <memory>

#include "SApp.h"
#include "uikit/ImageUtil.h"

using SOUI::CAutoRefPtr;
using SOUI::IBitmap;

void CASyncBitmap::SetEnabled(bool enabled) {
  enabled_.store(enabled);
  std::lock_guard<std::mutex> hold(lock_);
  if (!enabled) bitmap_ = nullptr;
}

void CASyncBitmap::SetShapeAndSize(int shape, const RECT& target) {
  std::lock_guard<std::mutex> hold(lock_);
  shape_ = shape;
  target_ = target;
}

int CASyncBitmap::GetShape() {
  std::lock_guard<std::mutex> hold(lock_);
  return shape_;
}

CAutoRefPtr<IBitmap> CASyncBitmap::GetBitmap() { return enabled_.load() ? bitmap_ : CAutoRefPtr<IBitmap>(); }

bool CASyncBitmap::Begin(RECT* target) {
  if (!enabled_.load()) return false;
  std::lock_guard<std::mutex> hold(lock_);
  bitmap_ = nullptr;
  *target = target_;
  return true;
}

bool CASyncBitmap::Store(CAutoRefPtr<IBitmap> decoded, const RECT& target) {
  if (GetShape() == kCircle) {
    std::unique_ptr<Gdiplus::Bitmap> copy(ImageUtil::GdipBitmapFromBitmap(decoded));
    uint64_t size =
        uint64_t(uint32_t(target.right - target.left)) | (uint64_t(uint32_t(target.bottom - target.top)) << 32);
    std::unique_ptr<Gdiplus::Bitmap> circle(ImageUtil::MakeCircleImage(copy.get(), size));
    decoded = ImageUtil::BitmapFromGdip(circle.get());
  }
  std::lock_guard<std::mutex> hold(lock_);
  bitmap_ = decoded;
  return true;
}

bool CASyncBitmap::LoadFromFile(const wchar_t* path) {
  RECT target;
  if (!Begin(&target)) {
    std::lock_guard<std::mutex> hold(lock_);
    return bitmap_ != nullptr;
  }
  SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  CAutoRefPtr<IBitmap> decoded;
  if (!path || !app || !app->GetRenderFactory() || !app->GetRenderFactory()->CreateBitmap(&decoded)) return false;
  if (FAILED(decoded->LoadFromFile(path))) return false;
  return Store(decoded, target);
}

bool CASyncBitmap::LoadFromMemory(const void* data, size_t length) {
  RECT target;
  if (!Begin(&target)) {
    std::lock_guard<std::mutex> hold(lock_);
    return bitmap_ != nullptr;
  }
  if (!data || !length) return false;
  CAutoRefPtr<IBitmap> decoded = ImageUtil::BitmapFromMemory(data, length);
  if (!decoded) return false;
  return Store(decoded, target);
}
