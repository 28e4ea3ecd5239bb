// Shell file operations.
// Implemented in shell32.
#pragma once
#include "minwindef.h"

#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004

#define FOF_MULTIDESTFILES 0x0001
#define FOF_CONFIRMMOUSE 0x0002
#define FOF_SILENT 0x0004
#define FOF_RENAMEONCOLLISION 0x0008
#define FOF_NOCONFIRMATION 0x0010
#define FOF_WANTMAPPINGHANDLE 0x0020
#define FOF_ALLOWUNDO 0x0040
#define FOF_FILESONLY 0x0080
#define FOF_SIMPLEPROGRESS 0x0100
#define FOF_NOCONFIRMMKDIR 0x0200
#define FOF_NOERRORUI 0x0400
#define FOF_NOCOPYSECURITYATTRIBS 0x0800
#define FOF_NORECURSION 0x1000
#define FOF_NO_CONNECTED_ELEMENTS 0x2000
#define FOF_WANTNUKEWARNING 0x4000
#define FOF_NORECURSEREPARSE 0x8000
#define FOF_NO_UI (FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR)

typedef WORD FILEOP_FLAGS;
typedef const WCHAR* PCZZWSTR;

typedef struct _SHFILEOPSTRUCTW {
  HWND hwnd;
  UINT wFunc;
  PCZZWSTR pFrom;
  PCZZWSTR pTo;
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  LPCWSTR lpszProgressTitle;
} SHFILEOPSTRUCTW, *LPSHFILEOPSTRUCTW;

// Linux: the layer's own copy, move and delete over the file calls, without any window: lists end
// in two NULs, sources may hold wildcards, deletion is permanent and never passes through a link,
// FOF_RENAMEONCOLLISION names copies "x - Copy.txt", "x - Copy (2).txt"; a missing source gives 2.
int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp);

// ShellExecute results at or below 32 are errors.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

#define SEE_MASK_DEFAULT 0x00000000
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_NOASYNC 0x00000100
#define SEE_MASK_FLAG_NO_UI 0x00000400
#define SEE_MASK_UNICODE 0x00004000

typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  union {
    HANDLE hIcon;
    HANDLE hMonitor;
  };
  HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;

// Linux: "open" (or no verb) of a program on the machine starts it as CreateProcessW does, the
// parameters after the quoted path; "runas" starts it elevated for an administrator, else
// ERROR_CANCELLED (SE_ERR_ACCESSDENIED). An absolute http:// or https:// address or a folder is
// recorded as one JSON line (owner, verb, file, parameters, directory, show) in the machine's
// out/shellexecute.jsonl. 42 on success; a missing file ERROR_FILE_NOT_FOUND (SE_ERR_FNF) or
// ERROR_PATH_NOT_FOUND (SE_ERR_PNF); another document, verb or address ERROR_NO_ASSOCIATION
// (SE_ERR_NOASSOC).
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd);
// Linux: as ShellExecuteW, with hInstApp the result and hProcess the started program's handle
// under SEE_MASK_NOCLOSEPROCESS (null for a recorded open); ERROR_INVALID_PARAMETER unless
// cbSize is sizeof(SHELLEXECUTEINFOW).
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);
