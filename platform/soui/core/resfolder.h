// Resource providers' shared pieces: the folder provider (RES_FILE) and the decoding of an image.
#pragma once
#include <cstdint>
#include <vector>

#include "SResProvider.h"

namespace SOUI::internal {

IResProvider* NewFolderResProvider();
// Decoded by the application's render factory; null without one or when the bytes are no image.
IBitmap* BitmapFromBytes(std::vector<uint8_t> bytes);

}  // namespace SOUI::internal
