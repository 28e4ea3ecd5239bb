#include "drive/diag.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "ByteSizeTime.h"
#include "StringConvert.h"
#include "bootrecord/file.h"

namespace {

constexpr size_t kLineText = 4093;  // then CR, LF and the terminator
constexpr DWORD kRetryDelayMs = 5000;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

struct OpenRequest {
  const wchar_t* path;
  DWORD access, share, disposition, flags;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = 0;
};

DWORD WINAPI OpenThread(LPVOID parameter) {
  auto* r = static_cast<OpenRequest*>(parameter);
  r->handle = CreateFileW(r->path, r->access, r->share, nullptr, r->disposition, r->flags, nullptr);
  r->error = r->handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  return 0;
}

std::string Narrow(const std::wstring& text) { return Unicode2Utf8Str(text); }

}  // namespace

void DiskLogPrintf(const char* format, ...) {
  thread_local char line[4096];
  DWORD saved = GetLastError();
  va_list ap;
  va_start(ap, format);
  _vsnprintf(line, kLineText, format, ap);
  va_end(ap);
  size_t len = strnlen(line, kLineText);
  while (len && IsBlank(line[len - 1])) --len;
  std::memcpy(line + len, "\r\n", 3);
  if (wchar_t* wide = Utf8ToWide(line)) {
    OutputDebugStringW(wide);
    std::free(wide);
  }
  SetLastError(saved);
}

const char* GetLastErrorText() {
  thread_local char text[256];
  DWORD error = GetLastError();
  DWORD facility = (error >> 16) & 0x1FFF;
  HMODULE module = nullptr;
  if (facility == 4)
    module = GetModuleHandleA("vdsutil.dll");
  else if (facility == 0x142)
    module = GetModuleHandleA("wimgapi.dll");
  else if (facility == 0 && error >= 12000 && error <= 12190)
    module = GetModuleHandleA("wininet.dll");
  int prefix = sprintf_s(text, "[0x%08lX] ", error);
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | (module ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  DWORD size = ErrorTextUtf8(flags, module, error & 0xFFFF, 0x409, text + prefix, sizeof text - prefix, nullptr);
  if (size) {
    size_t end = prefix + size - 1;  // the terminator
    while (end > static_cast<size_t>(prefix) &&
           (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' '))
      text[--end] = '\0';
  } else {
    DWORD why = GetLastError();
    if (why == 0)
      sprintf_s(text, "[0x%08lX] (No Windows Error String)", error);
    else if (why == ERROR_MR_MID_NOT_FOUND || why == ERROR_MUI_FILE_NOT_FOUND || why == ERROR_MUI_FILE_NOT_LOADED)
      sprintf_s(text, "[0x%08lX] (NB: This system was unable to provide an English error message)", error);
    else
      sprintf_s(text, "[0x%08lX] (FormatMessage error code 0x%08lX)", error, why);
  }
  SetLastError(error);
  return text;
}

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

const char* FormatGuidText(const GUID* guid, bool braced) {
  thread_local char text[40];
  if (!guid) return nullptr;
  const char* format =
      braced ? "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}" : "%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X";
  sprintf_s(text, format, guid->Data1, guid->Data2, guid->Data3, guid->Data4[0], guid->Data4[1], guid->Data4[2],
            guid->Data4[3], guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
  return text;
}

bool IsSameGuid(const GUID* guid1, const GUID* guid2) {
  return guid1 && guid2 && std::memcmp(guid1, guid2, sizeof(GUID)) == 0;
}

HMODULE LoadSystemDll(const char* name) {
  if (!name || !*name) return nullptr;
  wchar_t* wide = Utf8ToWide(name);
  if (!wide) return nullptr;
  HMODULE module = GetModuleHandleW(wide);
  if (!module) {
    module = LoadLibraryExW(wide, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) DiskLogPrintf("Unable to load '%S.dll': %s", wide, GetLastErrorText());
  }
  std::free(wide);
  return module;
}

HANDLE OpenFileTimed(const char* path, DWORD dwDesiredAccess, DWORD dwShareMode,
                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile, DWORD timeoutMs) {
  (void)lpSecurityAttributes, (void)hTemplateFile;
  wchar_t* wide = Utf8ToWide(path);
  if (!wide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  OpenRequest request{wide, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes};
  HANDLE thread = CreateThread(nullptr, 0, OpenThread, &request, 0, nullptr);
  if (!thread) {
    request.error = GetLastError();
  } else {
    if (WaitForSingleObject(thread, timeoutMs) == WAIT_TIMEOUT) {
      CancelSynchronousIo(thread);
      WaitForSingleObject(thread, INFINITE);
      request.error = WAIT_TIMEOUT;
    }
    CloseHandle(thread);
  }
  std::free(wide);
  SetLastError(request.error);
  return request.handle;
}

std::string SizeToText(uint64_t size) {
  uint64_t unit = 1, quotient = size;
  for (int step = 0; step < 4 && quotient > 1024; ++step) {
    unit *= 1024;
    if (step < 3) quotient /= 1024;
  }
  return Narrow(ByteSize{size, 1, unit}.ToString(2));
}

std::string SizeToTextMB(uint64_t size) { return Narrow(ByteSize{size, 1, 1024 * 1024}.ToString(2)); }

uint32_t ComputeUDHeaderChecksum(const UDHeader* header) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(header);
  uint32_t h = 0;
  for (int i = 0; i < 44; ++i) h = h * 33 + bytes[i];
  return h;
}
