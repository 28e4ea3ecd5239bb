// The boot-record data file "qxmbr.dat" beside the program and the two writers that put the
// product's boot code on a stick: the MBR from the boot record library, the second stage from
// the file. Mode 1 is the protective pair (a GPT disk's message), any other the product's.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "drive/layout.h"

// The product MBR (or, mode 1, the protective one) over sector 0, keeping the table; tells the
// system the disk changed whatever the outcome. false for a sector size below 512 (nothing done).
bool WriteMbr(HANDLE hDrive, const DriveFormatParams* Params, int Mode, int Unused);
// Bytes 512-8191 of the data file to disk bytes 512-8191 (mode 1: 512-4607 to 17408-21503):
// 0 or a Windows error code, which is also the thread's last error.
DWORD WriteSbr(HANDLE hDrive, const DriveFormatParams* Params, int Mode);
// The same from a data file named by its full path; WriteSbr passes the program's folder's.
DWORD WriteSbrFrom(const std::wstring& DataFile, HANDLE hDrive, const DriveFormatParams* Params, int Mode);
// The data file beside the program: a later change of the current directory cannot supply
// boot code.
std::wstring BootDataFilePath();

// Whether the first 512 bytes (all when fewer) look like boot code rather than an empty area.
bool IsValidSbrData(const uint8_t* Data, size_t Length);
// First byte 0xEB, 0xE9 or 0xFA.
bool IsBootCodeStart(const uint8_t* Record);
// The first occurrence of the pattern; the buffer itself for an empty pattern; null when absent.
const uint8_t* FindBytes(const uint8_t* Buffer, size_t Length, const uint8_t* Pattern, size_t PatternLength);
