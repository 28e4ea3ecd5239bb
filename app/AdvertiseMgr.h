// The maker's advert module (adv.dll): where it is loaded from, its four entry points, and the
// bottom bar's loader, which ends the program when the module is not whole.
#pragma once
#include <windows.h>

#include <string>

#include "AdvertiseMgrExport.h"

// The module and its entry points, resolved in this order.
struct AdvertiseModule {
  HMODULE module = nullptr;
  GetBLLAdvertiseMgrFn getMgr = nullptr;
  GetBLLAdvertiseMgr2Fn getMgr2 = nullptr;
  ReleaseBLLAdvertiseMgrFn releaseMgr = nullptr;
  ReleaseBLLAdvertiseMgr2Fn releaseMgr2 = nullptr;
};

enum class AdvertiseLoad { kLoaded, kNoModule, kNoEntryPoint };

// adv.dll by its full path in the program's folder: the file installed with the program, never
// one another current folder holds. The entry points are resolved up to the first missing one.
AdvertiseLoad LoadAdvertiseModule(AdvertiseModule* out);

class CBLLAdvertiseMgrLoader {
 public:
  // LoadAdvertiseModule; when it fails, a system-modal box without owner, then the process ends
  // with exit code 0.
  CBLLAdvertiseMgrLoader();
  // "releaseBLLAdvertiseMgrDLL", then the module is freed.
  virtual ~CBLLAdvertiseMgrLoader();
  CBLLAdvertiseMgrLoader(const CBLLAdvertiseMgrLoader&) = delete;
  CBLLAdvertiseMgrLoader& operator=(const CBLLAdvertiseMgrLoader&) = delete;

  const AdvertiseModule& Module() const { return adv_; }

 private:
  AdvertiseModule adv_;
};
