#include "qxlibfile.h"

#include "qx/files.h"

namespace qx {

std::string LibraryFileName(const std::wstring& windowsPath) {
  files::Target target;
  if (files::Resolve(windowsPath, &target) != 0) return "";
  return target.host;
}

}  // namespace qx
