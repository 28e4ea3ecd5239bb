// The picture an image control paints and its loader fills: one toolkit bitmap under a lock,
// decoded (and cut to a circle when asked) on the loader's thread. State bit 1: a load succeeded.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <mutex>

#include "SRender-i.h"
#include "StateUtil.h"

class CASyncBitmap final : public CStateUtil {
 public:
  enum Shape { kCircle = 0, kKeep = 1 };

  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  // Disabling drops the held bitmap at once.
  void SetEnabled(bool enabled);
  void SetShapeAndSize(int shape, const RECT& target);
  int GetShape();
  // Empty while disabled. Takes no lock: painters call it between Lock and Unlock.
  SOUI::CAutoRefPtr<SOUI::IBitmap> GetBitmap();

  // Disabled: whether a bitmap is held, nothing decoded. Otherwise the held bitmap is dropped
  // first, so a failed decode leaves the holder empty.
  bool LoadFromFile(const wchar_t* path);
  bool LoadFromMemory(const void* data, size_t length);

 private:
  // Drops the held bitmap and answers the target; false when disabled.
  bool Begin(RECT* target);
  // The circle cut when asked, then the bitmap is stored.
  bool Store(SOUI::CAutoRefPtr<SOUI::IBitmap> decoded, const RECT& target);

  std::mutex lock_;
  std::atomic<bool> enabled_{true};
  RECT target_{0, 0, 0, 0};                  // lock_
  SOUI::CAutoRefPtr<SOUI::IBitmap> bitmap_;  // lock_
  int shape_ = kKeep;                        // lock_
};
