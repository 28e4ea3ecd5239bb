// "imgex": an image control that fetches a picture from a URL (or a "file:///" path) on a
// one-thread pool of its own and paints it, optionally cut to a circle, over the base image or
// skin, which stays the placeholder until the picture is there.
#pragma once
#include <memory>
#include <string>

#include "SCtrls.h"
#include "TaskThreadPool.h"
#include "uikit/ASyncBitmap.h"
#include "uikit/LoadFile.h"

namespace SOUI {

class SImageWndEx : public SImageWnd {
 public:
  SOUI_CLASS_NAME(SImageWndEx, SImageWnd, L"imgex")
 public:
  SImageWndEx();
  ~SImageWndEx() override;

  // UI thread only: the holder takes the shape and the desired size, then one task is queued.
  // An empty URL drops the shown picture at once.
  void LoadUrl(const SStringW& url);
  SStringW GetUrl() const { return url_; }
  std::shared_ptr<CASyncBitmap> GetHolder() const { return holder_; }
  // How many loads were queued (the keys given to the pool so far, by every image control).
  static unsigned QueuedLoads() { return nextKey_; }

  void OnPaint(IRenderTarget* pRT) override;
  void OnScaleChanged(int nScale) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;

  // A host's delivery of WM_ASYNC_IMAGE_LOADED: to the control named by lParam only when it is a
  // live window below root (lParam is never followed otherwise). TRUE when delivered.
  static BOOL RouteImageLoaded(SWindow* root, LPARAM lParam);

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  LRESULT OnImageLoaded();
  // The skin in a box of its own proportions, centred; at its own size when it fits.
  void PaintSkinKeepingRatio(IRenderTarget* pRT);

  bool keepSkinRatio_ = false;
  bool wndShapeChange_ = false;
  std::shared_ptr<CASyncBitmap> holder_;
  std::unique_ptr<CTaskThreadPool> pool_;
  SStringW url_;
  int shape_ = CASyncBitmap::kKeep;
  bool changeLoad_ = false;
  int connectTimeoutMs_ = 30000;
  int sendTimeoutMs_ = 30000;
  int receiveTimeoutMs_ = 30000;
  int retries_ = 3;

 private:
  static unsigned nextKey_;  // UI thread
};

}  // namespace SOUI
