// Operating-system facts: the name and build of Windows, bitness and native processor
// architecture, the screen, and the special folders. The version record is taken once per process
// (a failed read is tried again on the next call); everything else is read afresh.
#pragma once
#include <windows.h>

#include <string>

class CSysInfo {
 public:
  CSysInfo() { OnCreate(); }
  virtual ~CSysInfo() = default;
  // Run by the constructor.
  virtual void OnCreate() {}

  // GetNativeSystemInfo as kernel32 exports it, else GetSystemInfo.
  static void GetNativeSystemInfo(LPSYSTEM_INFO info);
  // 64 for an AMD64 or IA64 processor, else 32 (so ARM64 answers 32).
  static int GetOSBits();
  static bool Is64BitOS();
  // Always 64.
  static int GetMaxOSBits() { return 64; }

  // The version record from ntdll's RtlGetVersion, filled once it succeeds.
  static bool GetRtlVersion();
  // The record into *out (zeroed when it cannot be had).
  static bool CopyRtlVersion(OSVERSIONINFOEXW* out);
  // "CurrentBuild" of the CurrentVersion key as a number (0 when empty or not a number); the
  // version record's build when the key cannot be read.
  static int GetCurrentBuild();
  // "Microsoft Windows 11" from build 21996, else by version and product type; "unknown".
  static std::wstring GetOSName();
  // "ProductName", or from build 21996 "Windows 11 " and "EditionID"; "unknown".
  static std::wstring GetProductNameText();
  static void GetScreenSize(int& width, int& height);

  static bool IsWinXP64();
  static bool IsWinXP();
  static bool IsWin2008R2();
  static bool IsWin2008();
  static bool IsWin2003R2();
  static bool IsWin2003();
  static bool IsWin7();
  static bool IsWin81();
  static bool IsWin8();
  static bool IsWin10();
  static bool IsWin11();
};

class CSysSpecialFolder {
 public:
  virtual ~CSysSpecialFolder() = default;

  // The CSIDL folder with a trailing backslash, or empty.
  static std::wstring GetSpecialFolder(int csidl);
  static std::wstring GetCommonAppData();
  // CSIDL_PERSONAL, else the profile's "Documents", else empty.
  static std::wstring GetDocuments();
  // The known Downloads folder as the shell gives it (no backslash added), or empty.
  static std::wstring GetDownloads();
  static std::wstring GetStartup();
  static std::wstring GetWindows();
  static std::wstring GetProfile();
  static std::wstring GetVideos();
  static std::wstring GetPictures();
  static std::wstring GetMusic();
  static std::wstring GetFonts();
  static std::wstring GetFavorites();
  static std::wstring GetCommonDesktop();
  static std::wstring GetAllUsersDesktop();
  static std::wstring GetDesktopDirectory();
  static std::wstring GetDesktop();
  static std::wstring GetRecent();
  static std::wstring GetPrograms();
  static std::wstring GetCommonPrograms();
  static std::wstring GetProgramFiles();
  static std::wstring GetAppData();
};
