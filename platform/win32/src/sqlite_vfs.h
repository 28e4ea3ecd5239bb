// The SQLite file layer's path resolution.
#pragma once
#include <string>

namespace qx::sqlite {

// A database name as SQLite receives it (a UTF-8 Windows path) to the Linux path inside the
// machine's drives; 0, or the Windows error that refuses the path.
unsigned ResolveDatabasePath(const char* windowsPath, std::string* linuxPath);

}  // namespace qx::sqlite
