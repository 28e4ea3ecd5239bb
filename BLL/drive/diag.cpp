#include "drive/diag.h"

#include <cstdlib>
#include <cstring>

#include "ByteSizeTime.h"
#include "StringConvert.h"
#include "diskio/log.h"

namespace {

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
