// File version information.
// Implemented in version.
#pragma once
#include "minwindef.h"

#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VOS_NT_WINDOWS32 0x00040004L
#define VFT_DLL 0x00000002L

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// Linux: the size of the version block of the machine's kernel32 or ntdll (a bare name or its path
// in System32; ".dll" optional): windows.major.minor.build and, for kernel32,
// windows.kernel32_revision (default windows.ubr), for ntdll windows.ubr. Another existing file
// ERROR_RESOURCE_TYPE_NOT_FOUND (it carries no version), a missing one ERROR_FILE_NOT_FOUND.
// *lpdwHandle is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
// Linux: that block; ERROR_INSUFFICIENT_BUFFER when dwLen is below the size, errors as above.
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// Linux: "\" gives the block's VS_FIXEDFILEINFO (in the block); other sub-blocks are reported as
// unsupported and give FALSE with ERROR_RESOURCE_TYPE_NOT_FOUND.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
