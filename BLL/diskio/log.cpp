#include "diskio/log.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLineText = 4093;  // then CR, LF and the terminator

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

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

DWORD ErrorTextUtf8(DWORD Flags, LPCVOID Source, DWORD MessageId, DWORD LanguageId, char* Buffer, DWORD Size,
                    va_list* Arguments) {
  if (!Buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto* wide = static_cast<wchar_t*>(std::calloc(Size ? Size : 1, sizeof(wchar_t)));
  if (!wide) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  DWORD n = FormatMessageW(Flags, Source, MessageId, LanguageId, wide, Size, Arguments);
  DWORD saved = GetLastError();
  DWORD result = 0;
  if (n) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, Buffer, static_cast<int>(Size), nullptr, nullptr);
    if (bytes > 0)
      result = static_cast<DWORD>(bytes);
    else
      saved = GetLastError();
  }
  std::free(wide);
  SetLastError(saved);
  return result;
}

wchar_t* Utf8ToWide(const char* Text) {
  if (!Text) return nullptr;
  if (!*Text) return static_cast<wchar_t*>(std::calloc(1, sizeof(wchar_t)));
  int n = MultiByteToWideChar(CP_UTF8, 0, Text, -1, nullptr, 0);
  if (n <= 1) return nullptr;
  auto* wide = static_cast<wchar_t*>(std::calloc(static_cast<size_t>(n), sizeof(wchar_t)));
  if (!wide) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, 0, Text, -1, wide, n) != n) {
    std::free(wide);
    return nullptr;
  }
  return wide;
}
