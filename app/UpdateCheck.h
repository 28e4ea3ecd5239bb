// The update check: the server's latest version against the client's, the user asked (or told,
// for a forced update), and the updater WvUp.exe started from the program's folder.
#pragma once
#include <windows.h>

#include <string>

// Below, equal or above 0 as `a` is older than, the same as or newer than `b`. Two texts of
// digits, or of digit runs joined by single dots, compare as numbers part by part (a missing part
// is 0, leading zeros do not count); any other pair compares code unit by code unit.
int CompareVersionText(const std::wstring& a, const std::wstring& b);
// "ForceUpdate" as a decimal number: its leading digits, 0 without any (saturates, never wraps).
long ReadForceUpdateValue(const std::wstring& text);
// The common application-data folder, the program's file name without folder and extension,
// "config.ini"; separators added only where missing.
std::wstring GetDefaultUpdaterIniPath(const std::wstring& programPath);
// The updater's switches: "/appfile", "/inipath" (only when iniPath differs from the default of
// the program's path), "/oversea" "0", "/ppid", "/urlbasemain", "/verinfo", in that order.
std::wstring BuildUpdaterParams(const std::wstring& serviceBase, const std::wstring& versionInfo,
                                const std::wstring& programPath, DWORD processId, const std::wstring& iniPath);

// Shows its tip dialogs modally over owner and blocks until they close. True when the updater
// was started; the caller then closes the main window.
bool CheckForUpdate(HWND owner, const std::wstring& serviceBase, bool manual);
