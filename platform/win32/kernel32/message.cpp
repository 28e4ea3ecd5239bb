// Message texts: the system's table and the built-in modules' tables, in English.
#include <windows.h>

#include <cstring>
#include <map>
#include <string>

#include "modules.h"
#include "textout.h"

using qx::text::Fail;

namespace {

// The codes the layer reports, as Windows words them.
const std::map<DWORD, const wchar_t*>& SystemTable() {
  static const std::map<DWORD, const wchar_t*> table = {
      {0, L"The operation completed successfully."},
      {1, L"Incorrect function."},
      {2, L"The system cannot find the file specified."},
      {3, L"The system cannot find the path specified."},
      {5, L"Access is denied."},
      {6, L"The handle is invalid."},
      {8, L"Not enough memory resources are available to process this command."},
      {14, L"Not enough memory resources are available to complete this operation."},
      {19, L"The media is write protected."},
      {21, L"The device is not ready."},
      {23, L"Data error (cyclic redundancy check)."},
      {25, L"The drive cannot locate a specific area or track on the disk."},
      {27, L"The drive cannot find the sector requested."},
      {31, L"A device attached to the system is not functioning."},
      {32, L"The process cannot access the file because it is being used by another process."},
      {50, L"The request is not supported."},
      {87, L"The parameter is incorrect."},
      {112, L"There is not enough space on the disk."},
      {121, L"The semaphore timeout period has expired."},
      {122, L"The data area passed to a system call is too small."},
      {126, L"The specified module could not be found."},
      {127, L"The specified procedure could not be found."},
      {145, L"The directory is not empty."},
      {183, L"Cannot create a file when that file already exists."},
      {131, L"An attempt was made to move the file pointer before the beginning of the file."},
      {223, L"The file size exceeds the limit allowed and cannot be saved."},
      {234, L"More data is available."},
      {258, L"The wait operation timed out."},
      {317, L"The system cannot find message text for message number 0x%1 in the message file for %2."},
      {740, L"The requested operation requires elevation."},
      {995, L"The I/O operation has been aborted because of either a thread exit or an application request."},
      {1009, L"The configuration registry database is corrupt."},
      {1116, L"Unable to abort the system shutdown because no shutdown was in progress."},
      {1117, L"The request could not be performed because of an I/O device error."},
      {1190, L"A system shutdown has already been scheduled."},
      {1167, L"The device is not connected."},
      {1168, L"Element not found."},
      {1206, L"The network connection profile is corrupted."},
      {1460, L"This operation returned because the timeout period expired."},
  };
  return table;
}

const std::map<DWORD, const wchar_t*>& WininetTable() {
  static const std::map<DWORD, const wchar_t*> table = {
      {12002, L"The operation timed out"},
      {12007, L"The server name or address could not be resolved"},
      {12029, L"A connection with the server could not be established"},
  };
  return table;
}

const wchar_t* Find(const std::map<DWORD, const wchar_t*>& table, DWORD id) {
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second;
}

}  // namespace

DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                     DWORD nSize, va_list* Arguments) {
  (void)Arguments;
  if (dwFlags & (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING)) return Fail(ERROR_INVALID_PARAMETER, 0u);
  if (!(dwFlags & (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE))) return Fail(ERROR_INVALID_PARAMETER, 0u);
  // English only: neutral, user default and en-US.
  if (dwLanguageId != 0 && dwLanguageId != 0x400 && dwLanguageId != 0x409)
    return Fail(ERROR_RESOURCE_LANG_NOT_FOUND, 0u);
  const wchar_t* text = nullptr;
  if (dwFlags & FORMAT_MESSAGE_FROM_HMODULE) {
    std::wstring module = qx::modules::Name(static_cast<HMODULE>(const_cast<void*>(lpSource)));
    if (module == L"WININET") text = Find(WininetTable(), dwMessageId);
    // A module of ours carries its table behind one export.
    using TableFn = const wchar_t* (*)(DWORD);
    if (!text && lpSource)
      if (auto table = reinterpret_cast<TableFn>(reinterpret_cast<void (*)()>(
              GetProcAddress(static_cast<HMODULE>(const_cast<void*>(lpSource)), "QxMessageText"))))
        text = table(dwMessageId);
  }
  if (!text && (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM)) text = Find(SystemTable(), dwMessageId);
  if (!text) return Fail(ERROR_MR_MID_NOT_FOUND, 0u);
  std::wstring line = std::wstring(text) + L"\r\n";
  if (!lpBuffer || nSize < line.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER, 0u);
  std::wmemcpy(lpBuffer, line.c_str(), line.size() + 1);
  return static_cast<DWORD>(line.size());
}
