// Special and known folders, folder trees.
// Implemented in shell32.
#pragma once
#include "minwindef.h"
#include "minwinbase.h"
#include "combaseapi.h"
#include "knownfolders.h"
#include "shtypes.h"

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_FAVORITES 0x0006
#define CSIDL_STARTUP 0x0007
#define CSIDL_RECENT 0x0008
#define CSIDL_MYMUSIC 0x000d
#define CSIDL_FONTS 0x0014
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_MYVIDEO 0x000e
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_COMMON_PROGRAMS 0x0017
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

#define KF_FLAG_DEFAULT 0x00000000
#define KF_FLAG_CREATE 0x00008000

#define SHCNE_MEDIAINSERTED 0x00000020L
#define SHCNE_MEDIAREMOVED 0x00000040L
#define SHCNE_ASSOCCHANGED 0x08000000L
#define SHCNF_IDLIST 0x0000
#define SHCNF_PATHW 0x0005
#define SHCNF_TYPE 0x00FF
#define SHCNF_FLUSH 0x1000

// Linux: no shell listens; a line {"call":"SHChangeNotify","event","flags","item1","item2"} in the
// machine's out/shell.jsonl, the items as paths with SHCNF_PATHW, else null or "item".
void SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2);

#define SHCNRF_InterruptLevel 0x0001
#define SHCNRF_ShellLevel 0x0002
#define SHCNRF_RecursiveInterrupt 0x1000
#define SHCNRF_NewDelivery 0x8000

typedef struct _SHChangeNotifyEntry {
  PCIDLIST_ABSOLUTE pidl;
  BOOL fRecursive;
} SHChangeNotifyEntry;

// Linux: a registration that posts wMsg to hwnd, lParam holding the SHCNE_ event, when a removable disk of
// the machine comes (SHCNE_MEDIAINSERTED) or goes (SHCNE_MEDIAREMOVED) and fEvents asks for it; the
// process's device watch (see dbt.h) finds the change. The entries are not read beyond their
// presence. 0 when hwnd is not a window or cEntries is 0, else an id from 1.
ULONG SHChangeNotifyRegister(HWND hwnd, int fSources, LONG fEvents, UINT wMsg, int cEntries,
                             const SHChangeNotifyEntry* pshcne);
// Linux: ends the registration; FALSE for an unknown id.
BOOL SHChangeNotifyDeregister(ULONG ulID);
// Linux: CoTaskMemFree of an item list; null is allowed.
void ILFree(PIDLIST_RELATIVE pidl);

// Linux: whether the calling thread's token is elevated (a full administrator token).
BOOL IsUserAnAdmin();

// Linux: the machine's folder for the id (ProgramData, LocalAppData, RoamingAppData, Desktop,
// Documents, Downloads, Videos, PublicDesktop, CommonPrograms) from its environment, in memory
// from CoTaskMemAlloc; any other id gives E_INVALIDARG and a null text.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, PWSTR* ppszPath);
// Linux: the machine's folder for the CSIDL (0x00 as 0x10, 0x02, 0x05 to 0x08, 0x0D, 0x0E, 0x10, 0x14, 0x17, 0x19,
// 0x1A, 0x1C, 0x23 to 0x28) into MAX_PATH characters; CSIDL_FLAG_CREATE makes it; others give E_INVALIDARG.
HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);
// Linux: SHGetFolderPathW of the current path, fCreate as CSIDL_FLAG_CREATE; FALSE where that fails.
BOOL SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR lpszPath, int csidl, BOOL fCreate);
// Linux: an item list from CoTaskMemAlloc that holds the folder's path.
HRESULT SHGetSpecialFolderLocation(HWND hwnd, int csidl, PIDLIST_ABSOLUTE* ppidl);
// Linux: the path held by an item list of SHGetSpecialFolderLocation, into MAX_PATH characters.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
// Linux: CreateDirectoryW for each missing folder of a full path: 0, ERROR_ALREADY_EXISTS when it
// exists, ERROR_FILE_EXISTS when a file is in the way, ERROR_BAD_PATHNAME for a relative path, else the failing call's
// code.
int SHCreateDirectoryExW(HWND hwnd, LPCWSTR pszPath, const SECURITY_ATTRIBUTES* psa);
