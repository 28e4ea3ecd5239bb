#include "diskio/writer.h"

#include <cstdlib>

#include "diskio/log.h"

namespace {

constexpr DWORD kRetryDelayMs = 5000;

}  // namespace

bool WriteWithRetries(HANDLE hDrive, const void* lpBuffer, DWORD nNumberOfBytesToWrite, DWORD* lpNumberOfBytesWritten,
                      DWORD nNumRetries) {
  LARGE_INTEGER zero{}, start{};
  bool havePosition = SetFilePointerEx(hDrive, zero, &start, FILE_CURRENT);
  if (!havePosition) DiskLogPrintf("Warning: Could not read file pointer %s", GetLastErrorText());
  DWORD tries = nNumRetries ? nNumRetries : 1;
  for (DWORD i = 1; i <= tries; ++i) {
    if (i > 1 && !SetFilePointerEx(hDrive, start, nullptr, FILE_BEGIN)) {
      DiskLogPrintf("Could not set file pointer - Aborting");
      return false;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(hDrive, lpBuffer, nNumberOfBytesToWrite, &written, nullptr);
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = written;
    if (ok && written == nNumberOfBytesToWrite) return true;
    if (ok)
      DiskLogPrintf("Wrote %d bytes but requested %d", written, nNumberOfBytesToWrite);
    else
      DiskLogPrintf("Write error %s", GetLastErrorText());
    if (!havePosition) return false;  // no position to go back to
    if (i < tries) {
      DiskLogPrintf("Retrying in %d seconds...", kRetryDelayMs / 1000);
      Sleep(kRetryDelayMs);
    }
  }
  return false;
}

bool WriteFileAtOffset(HANDLE hFile, uint64_t offset, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
                       DWORD* lpNumberOfBytesWritten, DWORD nNumRetries) {
  DWORD tries = nNumRetries ? nNumRetries : 1;
  for (DWORD i = 1; i <= tries; ++i) {
    if (i > 1) Sleep(kRetryDelayMs);
    LARGE_INTEGER where;
    where.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(hFile, where, nullptr, FILE_BEGIN)) {
      DiskLogPrintf("WriteFileAtOffset SetFilePointerEx offset %llu: %s", offset, GetLastErrorText());
      continue;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(hFile, lpBuffer, nNumberOfBytesToWrite, &written, nullptr);
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = written;
    if (ok && written == nNumberOfBytesToWrite) return true;
    if (ok)
      DiskLogPrintf("WriteFileAtOffset: wrote %lu, requested %lu", written, nNumberOfBytesToWrite);
    else
      DiskLogPrintf("WriteFileAtOffset offset %llu: %s", offset, GetLastErrorText());
  }
  return false;
}

bool ZeroDiskRange(HANDLE hDrive, uint64_t offset, DWORD size) {
  void* zeros = std::calloc(size ? size : 1, 1);
  if (!zeros) return false;
  LARGE_INTEGER where;
  where.QuadPart = static_cast<LONGLONG>(offset);
  bool ok = SetFilePointerEx(hDrive, where, nullptr, FILE_BEGIN) && WriteWithRetries(hDrive, zeros, size, nullptr, 4);
  std::free(zeros);
  return ok;
}
