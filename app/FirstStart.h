// The first start after a reinstall: what the product's installer would have done on the fresh
// system (the desktop wait, the uninstall entry, the shortcuts) and the maker-wide machine id
// carried between config.ini and the registry.
#pragma once
#include <cstdint>
#include <string>

namespace BLLWin {

// True once the shell's desktop view exists: a "SHELLDLL_DefView" window under the "Progman"
// window, or else under one of the "WorkerW" windows.
bool IsDesktopReady();
// The uninstall entry, the application key and, before Windows 11, the input-method overrides;
// failures are logged and skip to the next key.
void AddProductToRegistry();
// The desktop shortcut, then the start-menu folders with the program's and the uninstaller's.
void AddShortcuts();
// [App] wvmid of config.ini into HKCU\Software\WvMid; nothing when the file or the value is missing.
void SaveMachineMid(const std::wstring& configIni);
// Mode 1: HKCU\Software\WvMid into [App] wvmid of that config.ini; mode 2: clears [App] userid
// and wvmid. False for an empty path, a missing file or another mode; true otherwise.
bool GetMachineMid(const std::wstring& configIni, int mode);

// Bytes of all files under the folder (walked through the "\\?\" form), for "EstimatedSize".
uint64_t SumProgramFolder(const std::wstring& folder);

}  // namespace BLLWin
