// Small questions about the machine (processor, Windows version, the shader compiler), small
// folder and registry jobs (folder trees, the per-user autostart value), privileges, log-off and
// shutdown, and window and number helpers. None of them logs; results are return values.
#pragma once
#include <windows.h>

#include <string>

namespace WinUtil {

// All four 0 when the version could not be read.
struct VersionInfo {
  int major = 0;
  int minor = 0;
  int build = 0;
  int revision = 0;
};

// 0 x86, 1 x64, 3 ARM64, 4 anything else (never 2).
int GetNativeArch();
// CurrentMajorVersionNumber of the registry, else its CurrentVersion text, is at least 10.
bool IsWindows10OrLater();
// The version of the system's kernel module with the registry's update revision when that is
// newer; read on the first call (by one thread, whichever calls first) and kept for the process.
const VersionInfo* GetWindowsVersion();
// What GetWindowsVersion keeps, read afresh.
VersionInfo ReadWindowsVersion();
// The file's fixed version; zeros on failure.
VersionInfo GetFileVersion(const std::wstring& path);
// A Direct3D shader compiler (D3DCompiler_30 to _99) in the system folder. Only there: a module of
// that name planted in the program folder must not run elevated.
bool HasD3DCompiler();
// HasD3DCompiler on Windows 10 build 18362 or later.
bool SupportsD3DCompiler();

// Every folder on the way made when missing; whether the folder exists afterwards.
bool CreateFolderTree(const std::wstring& path);
// The path without its last component; a drive root ("C:\") unchanged. Any length.
std::wstring GetParentFolder(const std::wstring& path);

// Adds (or removes) the per-user Run value; false for an empty name or when the key cannot be
// opened or the value set. Removing a missing value succeeds.
bool SetAutoStart(bool add, const std::wstring& name, const std::wstring& commandLine);
// Whether the per-user Run value exists (a long one too).
bool IsAutoStart(const std::wstring& name);

// value × percent / 100, rounded half up (DPI scaling of sizes).
int ScaleByPercent(int value, int percent);
// Restores the window when minimised, shows it and brings it to the foreground; always true.
bool ActivateWindow(HWND window);
// One draw from [lower, upper] of a freshly seeded engine.
int RandomInt(int lower, int upper);

// Enables the named privilege in the process token; true when the adjustment call succeeded (also
// when the token does not hold the privilege).
bool EnablePrivilege(const std::wstring& name);
// 0 log off, 1 shut down, 2 restart, forced or only when hung; ExitWindowsEx's result, 0 for
// another mode.
BOOL ExitWindows(int mode, bool force);
// The drive strings the signed-in user sees: under the linked limited token when the process runs
// elevated, as mapped network drives belong to that logon. 0, or the failing step's Windows error;
// a length beyond the buffer's leaves it zeroed and gives 0 as the shell call does.
DWORD GetLogicalDrivesAsUser(DWORD length, wchar_t* buffer);

// A shell link file at shortcutPath to the target, working in the shortcut's own folder (made
// when missing), with arguments, description and icon; true when the file was saved. COM must be
// initialised on the calling thread.
bool CreateShortcut(const std::wstring& shortcutPath, const std::wstring& targetPath, const std::wstring& arguments,
                    const std::wstring& description, const std::wstring& iconPath, int iconIndex);

}  // namespace WinUtil
