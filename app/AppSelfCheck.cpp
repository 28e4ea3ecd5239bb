#include "AppSelfCheck.h"

#include <windows.h>
#include <shlwapi.h>

#include "ProductConfig.h"

bool CBLLAppSelfCheck::check() {
  if (!PathIsDirectoryW(GetDataFolder().c_str())) return false;
  return PathFileExistsW(GetConfigIniPath().c_str()) != FALSE;
}
