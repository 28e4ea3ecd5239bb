#include "test_paths.h"

namespace qx::test {

const std::string& BinDir() {
  static const std::string dir = QX_BIN_DIR;
  return dir;
}

const std::string& SourceDir() {
  static const std::string dir = QX_SOURCE_DIR;
  return dir;
}

}  // namespace qx::test
