// The retrying writers of disks and volumes, which log each failed attempt to the disk log.
#pragma once
#include <windows.h>

#include <cstdint>

// Writes the buffer at the handle's position, moving back there before each further attempt
// (Tries 0 counts as 1); 5 seconds between attempts. true when one attempt wrote it all.
bool WriteWithRetries(HANDLE hDrive, const void* lpBuffer, DWORD nNumberOfBytesToWrite, DWORD* lpNumberOfBytesWritten,
                      DWORD nNumRetries);
// The same at a byte offset from the start, seeking before every attempt.
bool WriteFileAtOffset(HANDLE hFile, uint64_t offset, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
                       DWORD* lpNumberOfBytesWritten, DWORD nNumRetries);
// Writes that many zero bytes at the offset (4 attempts).
bool ZeroDiskRange(HANDLE hDrive, uint64_t offset, DWORD size);
