// What a process opened for query shows: its image names and the made-up memory holding its
// command line.
#include <memoryapi.h>
#include <psapi.h>
#include <windows.h>
#include <winternl.h>

#include <cstring>

#include "holders.h"
#include "qx/utf16.h"
#include "textout.h"

using qx::text::Fail;

namespace {

// 0 and the process, or why it cannot be queried with those rights.
uint32_t Queried(HANDLE h, uint32_t rights, std::shared_ptr<qx::holders::ProcessObject>* out) {
  *out = qx::handles::Get<qx::holders::ProcessObject>(h);
  if (!*out) return ERROR_INVALID_HANDLE;
  return (*out)->Grants(rights) ? 0 : ERROR_ACCESS_DENIED;
}

constexpr uint32_t kQueryRights = PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION;

// The process's memory: three blocks at fixed addresses, each built on request.
std::string Block(const qx::holders::Process& p, uint64_t address) {
  if (address == qx::holders::kPebAddress) {
    PEB peb{};
    peb.ProcessParameters = reinterpret_cast<PRTL_USER_PROCESS_PARAMETERS>(qx::holders::kParametersAddress);
    return std::string(reinterpret_cast<const char*>(&peb), sizeof peb);
  }
  std::string text = qx::utf16::Encode(p.commandLine).substr(0, 0xFFFC);
  if (address == qx::holders::kParametersAddress) {
    RTL_USER_PROCESS_PARAMETERS params{};
    params.CommandLine.Length = static_cast<USHORT>(text.size());
    params.CommandLine.MaximumLength = static_cast<USHORT>(text.size() + 2);
    params.CommandLine.Buffer = reinterpret_cast<char16_t*>(qx::holders::kCommandLineAddress);
    return std::string(reinterpret_cast<const char*>(&params), sizeof params);
  }
  if (address == qx::holders::kCommandLineAddress) return text + std::string(2, '\0');
  return "";
}

// Copies the name cut to size - 1 characters with its terminator; the characters copied.
DWORD CopyCut(const std::wstring& name, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return Fail(ERROR_INSUFFICIENT_BUFFER, 0u);
  DWORD n = std::min<DWORD>(static_cast<DWORD>(name.size()), size - 1);
  std::wmemcpy(buffer, name.c_str(), n);
  buffer[n] = L'\0';
  return n;
}

}  // namespace

BOOL ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer, SIZE_T nSize,
                       SIZE_T* lpNumberOfBytesRead) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  std::shared_ptr<qx::holders::ProcessObject> p;
  if (uint32_t e = Queried(hProcess, PROCESS_VM_READ, &p)) return Fail(e, FALSE);
  auto address = reinterpret_cast<uint64_t>(lpBaseAddress);
  for (uint64_t start : {qx::holders::kPebAddress, qx::holders::kParametersAddress, qx::holders::kCommandLineAddress}) {
    if (address < start || address >= start + 0x1000) continue;
    std::string block = Block(p->process(), start);
    uint64_t at = address - start;
    if (at + nSize > block.size()) return Fail(ERROR_PARTIAL_COPY, FALSE);
    std::memcpy(lpBuffer, block.data() + at, nSize);
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = nSize;
    return TRUE;
  }
  return Fail(ERROR_PARTIAL_COPY, FALSE);
}

BOOL QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName, PDWORD lpdwSize) {
  (void)dwFlags;  // both forms answer the Win32 path
  std::shared_ptr<qx::holders::ProcessObject> p;
  if (uint32_t e = Queried(hProcess, kQueryRights, &p)) return Fail(e, FALSE);
  if (!lpdwSize) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const std::wstring& image = p->process().image;
  if (!lpExeName || *lpdwSize < image.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::wmemcpy(lpExeName, image.c_str(), image.size() + 1);
  *lpdwSize = static_cast<DWORD>(image.size());
  return TRUE;
}

DWORD K32GetProcessImageFileNameW(HANDLE hProcess, LPWSTR lpImageFileName, DWORD nSize) {
  std::shared_ptr<qx::holders::ProcessObject> p;
  if (uint32_t e = Queried(hProcess, kQueryRights, &p)) return Fail(e, 0u);
  return CopyCut(p->process().imageDevice, lpImageFileName, nSize);
}

DWORD K32GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::shared_ptr<qx::holders::ProcessObject> p;
  if (uint32_t e = Queried(hProcess, kQueryRights | PROCESS_VM_READ, &p)) return Fail(e, 0u);
  if (hModule) return Fail(ERROR_INVALID_HANDLE, 0u);
  return CopyCut(p->process().image, lpFilename, nSize);
}
