// The process-wide objects made before the entry point runs, all in StaticGlobals.cpp so that
// they are made in one known order (and destroyed in reverse, should the entry point return).
#pragma once
#include <string>

class CpuFeatureInfo;
class CSingleExe;
class CSrvProduct;

extern const CpuFeatureInfo g_cpuFeatureInfo;
// The P2SP downloader's last login token (narrow text); never written to disk.
extern std::string g_xlLoginToken;
// The application version the P2SP downloader hands the SDK at its start.
extern const std::string g_xlAppVersion;
// Start-up sets its names before the first check.
extern CSingleExe g_singleExe;
// Never destroyed.
extern CSrvProduct* g_srvProduct;

// The 7-Zip tool the USB build runs. A bare name: with no application name given, the executable
// search finds it beside the running program first.
struct SevenZipTool {
  std::wstring path;
};
extern const SevenZipTool g_sevenZipExe;

// Whether GDI+ was started before the entry point (its token is kept until process exit).
bool IsGdiplusStarted();
