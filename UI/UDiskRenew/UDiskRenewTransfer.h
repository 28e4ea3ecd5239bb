// The USB build's names for the downloads' plain-name rule, which both downloads share.
#pragma once
#include <string>

#include "DownloadTransfer.h"

namespace UDiskTransferFile {

// A file name from a server that stays one plain name inside its folder.
inline bool IsPlainName(const std::string& name) { return DownloadTransfer::IsPlainFileName(name); }
// The image's local name: 32 hex digits, a dot, 1 to 8 letters or digits.
inline bool IsImageName(const std::string& md5, const std::string& suffix) {
  return DownloadTransfer::IsImageFileName(md5, suffix);
}

}  // namespace UDiskTransferFile
