// Resource providers' shared pieces: the folder provider (RES_FILE) and the decoding of an image.
#pragma once
#include <cstdint>
#include <vector>

#include "SResProvider.h"

namespace SOUI::internal {

// Icons and images decoded from the bytes a provider reads.
class SResProviderBytes : public TObjRefImpl<IResProvider> {
 public:
  HICON LoadIcon(LPCWSTR name, int cx, int cy) override;
  // Decoded by the application's render factory; null without one or when the bytes are no image.
  IBitmap* LoadImage(LPCWSTR type, LPCWSTR name) override;

 protected:
  virtual bool Read(LPCWSTR type, LPCWSTR name, std::vector<uint8_t>* out) = 0;
};

IResProvider* NewFolderResProvider();

}  // namespace SOUI::internal
