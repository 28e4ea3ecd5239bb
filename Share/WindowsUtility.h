// Small Windows utilities of the maker's shared code: monitors, files by prefix, resources, DPI
// factors, unique file names, date texts, conversions, single-instance activation, special
// folders, the executable's folder and the network probe. Texts in caller buffers hold MAX_PATH
// characters.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace WinUtil {

// True when an HTTP GET of the probe address completes, whatever the status: a 3,000 ms connect
// and a 10,000 ms total limit. The address is REG_SZ "NetworkProbeUrl" of
// HKEY_LOCAL_MACHINE\SOFTWARE\QXReNewSystem, read on each call; "http://example.com/" without it.
bool IsNetworkAvailable();
// The network list manager's IsConnectedToInternet, under a CoInitialize of its own.
bool IsInternetConnected();
// Adds the window's taskbar button (or deletes it) through the shell's taskbar list.
void ShowInTaskbar(HWND window, bool show);
// False for an administrator; otherwise starts this program again with the verb "runas" and
// answers true.
bool RunAsAdmin();
// Whether the process token's groups hold the built-in Administrators group, whatever its
// attributes; false when the token or its groups cannot be read.
bool IsAdminToken();
// The running program's folder, without a trailing backslash.
std::wstring GetExeDir();
void GetExeDirToBuffer(wchar_t* buffer);

std::vector<MONITORINFO> GetMonitorInfos();
int GetMonitorCount();

// Deletes every file (not folder) matching prefix + "*"; a folder is given with its backslash.
bool DeleteFilesByPrefix(const std::wstring& prefix);
// The program's resource of that id and type into the file; false only when the write fails.
bool SaveResourceToFile(int id, const std::wstring& type, const std::wstring& target);

// LOGPIXELSY / 96 and LOGPIXELSX / 96 of the screen, computed once.
double GetDpiScaleY();
double GetDpiScaleX();

// A free name next to the path: the path itself, else folder + title + suffix ("_convert",
// "_sdAudio"; only with the flag) + ".ext", then "(0)", "(1)"... The convert variant also makes the
// file, under a lock, so that two threads never get one name.
std::wstring MakeUniqueConvertFileName(const std::wstring& path, bool withSuffix);
std::wstring MakeUniqueAudioFileName(const std::wstring& path, bool withSuffix);

// Up to and with the last backslash; between it and the last dot; after the last dot (all of
// the path without a dot).
std::wstring GetFileFolder(const std::wstring& path);
std::wstring GetFileTitle(const std::wstring& path);
std::wstring GetFileExt(const std::wstring& path);

// "YYYY / MM / DD" of the UTC date.
std::wstring GetUtcDateText();
// "YYYY-MM-DD-hh-mm-ss" of the time at UTC+8, the date carried with the hour.
std::wstring GetUtcPlus8TimeText();
// YYMMDDhhmmss of the UTC time as a number.
uint64_t GetUtcStampNumber();
// "0", "1", "2"... one value per call, from any thread.
std::wstring NextCounterText();

// Scales the pair into 395 x 295 keeping its ratio once it reaches either side.
void FitToPreviewSize(double& width, double& height);
// The low 32 bits of the first match's size; 0 when nothing matches.
DWORD GetFileSizeLow(const std::wstring& pathOrPattern);
// Free bytes of the path's volume; 0 when unknown.
uint64_t GetFreeSpace(const std::wstring& path);

std::string WideToOem(const std::wstring& text);
std::string WideToUtf8A(const std::wstring& text);
std::wstring Utf8ToWideS(const std::string& text);
// A-Z to a-z in place, nothing else.
void AsciiToLower(wchar_t* buffer);
// Cuts at the last double quote and drops the first character; false when empty, without a quote
// or nothing remains.
bool StripQuotes(wchar_t* buffer);

// Keeps the named mutex "QXReNewSystem.exe"; when another holder had it, brings the window of
// class "CMainDlg" with the title to the front and answers true.
bool ActivateRunningInstance(const std::wstring& title);
// Restores, shows, activates and focuses the window, topmost for a moment, then foreground.
bool BringWindowToFront(HWND window);

// Empty when the shell fails.
std::wstring GetLocalAppDataDir();
std::wstring GetMyVideosDir();
bool GetDesktopFolder(wchar_t* buffer);
// Local application data + "\QXReNewSystem\".
std::wstring GetLocalAppDataProductDir();
bool SetCurrentDirToLocalAppData();
bool SetCurrentDirToExeDir();

}  // namespace WinUtil
