// The handle-table walk behind FindProcessesUsingDevice and FindProcessesUsingPath.
#include "holders.h"

#include <memoryapi.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "StringConvert.h"
#include "diskio/log.h"
#include "drive/access.h"
#include "drive/diag.h"

namespace {

using NtQuerySystemInformationFn = NTSTATUS (*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);
using NtOpenProcessFn = NTSTATUS (*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PCLIENT_ID);
using NtDuplicateObjectFn = NTSTATUS (*)(HANDLE, HANDLE, HANDLE, PHANDLE, ACCESS_MASK, ULONG, ULONG);
using NtQueryObjectFn = NTSTATUS (*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
using NtCloseFn = NTSTATUS (*)(HANDLE);
using NtQueryInformationProcessFn = NTSTATUS (*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
using RtlCreateHeapFn = PVOID (*)(ULONG, PVOID, SIZE_T, SIZE_T, PVOID, PVOID);
using RtlAllocateHeapFn = PVOID (*)(PVOID, ULONG, SIZE_T);
using RtlFreeHeapFn = BOOLEAN (*)(PVOID, ULONG, PVOID);
using RtlDestroyHeapFn = PVOID (*)(PVOID);

constexpr ULONG kFirstTableSize = 65536, kKeptTableSize = 0x200000, kLargestTableSize = 0x10000000;
constexpr ACCESS_MASK kQueryAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE;
constexpr ULONG kScanHeapFlags = HEAP_NO_SERIALIZE | HEAP_GROWABLE;
constexpr SIZE_T kScanHeapReserve = 2 << 20, kScanHeapCommit = 1 << 20;
constexpr ULONG kFirstNameSize = 512;
constexpr int kNameRegrowths = 8;
constexpr size_t kMostDeviceNames = 16;
constexpr size_t kTextBytes = sizeof(DeviceHolderInfo::Text) - 1;

// The handle-table size that answered last; shared by every scan.
std::atomic<ULONG> g_tableSize{kFirstTableSize};

// An entry point of ntdll, or null when it is missing.
template <class Fn>
Fn Entry(const char* library, const char* name) {
  HMODULE module = LoadSystemDll(library);
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

// An entry point the scan cannot do without: missing, it is an error the caller sees.
template <class Fn>
Fn Required(const char* library, const char* name) {
  Fn fn = Entry<Fn>(library, name);
  if (fn) return fn;
  char text[512];
  std::snprintf(text, sizeof text, "Unable to locate %s() in '%s.dll': %s", name, library, GetLastErrorText());
  throw std::runtime_error(text);
}

// The scan heap's entry points, all or none.
struct Heap {
  RtlCreateHeapFn create = Entry<RtlCreateHeapFn>("Ntdll", "RtlCreateHeap");
  RtlAllocateHeapFn allocate = Entry<RtlAllocateHeapFn>("Ntdll", "RtlAllocateHeap");
  RtlFreeHeapFn free = Entry<RtlFreeHeapFn>("Ntdll", "RtlFreeHeap");
  RtlDestroyHeapFn destroy = Entry<RtlDestroyHeapFn>("Ntdll", "RtlDestroyHeap");
  bool Complete() const { return create && allocate && free && destroy; }
};

// UTF-8 of the text into the holder's text field, cut at a character boundary.
void PutText(const std::wstring& text, char* out) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n > 0 ? n : 1), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), n, nullptr, nullptr);
  utf8.resize(std::strlen(utf8.c_str()));
  size_t cut = std::min(utf8.size(), kTextBytes);
  while (cut > 0 && cut < utf8.size() && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
  std::memcpy(out, utf8.data(), cut);
  out[cut] = '\0';
}

std::u16string Ascii16(const char* text) {
  std::u16string out;
  for (; *text; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}

// The device behind a DOS device name ("PhysicalDrive1", "E:"), empty when there is none.
std::u16string DosTarget(const char* name) {
  char target[MAX_PATH] = "";
  if (!QueryDosDeviceA(name, target, MAX_PATH)) return u"";
  return Ascii16(target);
}

// The whole name, or the name and a backslash: "...Volume2" must not take "...Volume21" along.
bool Matches(const std::u16string& object, const std::u16string& device) {
  if (device.empty() || object.compare(0, device.size(), device) != 0) return false;
  return object.size() == device.size() || device.back() == u'\\' || object[device.size()] == u'\\';
}

// The process's text: its command line, else its module, else its image, else its number.
void FillText(HANDLE process, uint64_t pid, char* out) {
  std::u16string line;
  if (ReadProcessCommandLine(process, &line) && !line.empty()) return PutText(Utf16UnitsToWide(line), out);
  if (GetModuleFileNameUtf8(process, out, kTextBytes)) return;
  wchar_t image[MAX_PATH];
  DWORD size = MAX_PATH;
  if (QueryFullProcessImageNameW(process, 0, image, &size)) return PutText(image, out);
  if (K32GetProcessImageFileNameW(process, image, MAX_PATH)) return PutText(image, out);
  std::snprintf(out, kTextBytes + 1, "Unknown_Process_%llu", static_cast<unsigned long long>(pid));
}

class Scan {
 public:
  explicit Scan(std::vector<std::u16string> names)
      : names_(std::move(names)),
        queryObject_(Required<NtQueryObjectFn>("Ntdll", "NtQueryObject")),
        duplicate_(Required<NtDuplicateObjectFn>("NtDll", "NtDuplicateObject")),
        close_(Required<NtCloseFn>("NtDll", "NtClose")) {}

  std::vector<DeviceHolderInfo> Run() {
    if (!heap_.Complete()) return {};
    scanHeap_ = heap_.create(kScanHeapFlags, nullptr, kScanHeapReserve, kScanHeapCommit, nullptr, nullptr);
    if (!scanHeap_) return {};
    SYSTEM_HANDLE_INFORMATION_EX* table = nullptr;
    if (QuerySystemHandles(scanHeap_, &table) == 0) Walk(*table);
    if (name_) heap_.free(scanHeap_, 0, name_);
    if (table) heap_.free(scanHeap_, 0, table);
    heap_.destroy(scanHeap_);
    return std::move(found_);
  }

 private:
  void Walk(const SYSTEM_HANDLE_INFORMATION_EX& table) {
    for (ULONG_PTR i = 0; i <= table.NumberOfHandles; ++i) {
      CloseDuplicate();
      bool past = i == table.NumberOfHandles;
      if (past || table.Handles[i].UniqueProcessId != pid_) EndProcess();
      if (past) break;
      Step(table.Handles[i]);
    }
  }

  void EndProcess() {
    if (isFound_) found_.push_back(holder_);
    holder_ = DeviceHolderInfo{};
    isFound_ = false;
    if (process_ && process_ != GetCurrentProcess()) close_(process_);
    process_ = nullptr;
  }

  void CloseDuplicate() {
    if (duplicate_handle_) close_(duplicate_handle_);
    duplicate_handle_ = nullptr;
  }

  void Step(const SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX& e) {
    pid_ = e.UniqueProcessId;
    if (refused_ == pid_ || !(e.GrantedAccess & (0x1 | 0x2 | 0x20))) return;
    if (!process_) {
      NTSTATUS status = OpenProcessForQuery(pid_, kQueryAccess, &process_);
      if (status) {
        process_ = nullptr;
        if (status == STATUS_ACCESS_DENIED) refused_ = pid_;
        return;
      }
    }
    if (process_ == GetCurrentProcess()) return;  // our own handles are no one else's hold
    if (duplicate_(process_, reinterpret_cast<HANDLE>(e.HandleValue), GetCurrentProcess(), &duplicate_handle_, 0, 0,
                   0)) {
      duplicate_handle_ = nullptr;
      return;
    }
    if (GetFileType(duplicate_handle_) != FILE_TYPE_DISK) return;
    auto name = QueryName();
    if (!name || !MatchesAny(*name)) return;
    holder_.ProcessId = pid_;
    holder_.Access |= e.GrantedAccess;
    if (holder_.Access & 0x20) holder_.Access = (holder_.Access & 3) | 4;
    holder_.Access &= 7;
    if (!isFound_) FillText(process_, pid_, holder_.Text);
    isFound_ = true;
  }

  bool MatchesAny(const std::u16string& object) const {
    for (const auto& device : names_)
      if (Matches(object, device)) return true;
    return false;
  }

  // The duplicate's object name; regrown as the system asks, within the scan's allowance.
  std::optional<std::u16string> QueryName() {
    if (!name_) name_ = heap_.allocate(scanHeap_, HEAP_ZERO_MEMORY, nameSize_ = kFirstNameSize);
    if (!name_) return std::nullopt;
    for (;;) {
      ULONG need = 0;
      NTSTATUS status = queryObject_(duplicate_handle_, ObjectNameInformation, name_, nameSize_, &need);
      if (status == 0) break;
      if (status != STATUS_BUFFER_OVERFLOW && status != STATUS_INFO_LENGTH_MISMATCH &&
          status != STATUS_BUFFER_TOO_SMALL)
        return std::nullopt;
      if (--regrowths_ == 0) return std::nullopt;
      heap_.free(scanHeap_, 0, name_);
      name_ = heap_.allocate(scanHeap_, HEAP_ZERO_MEMORY, nameSize_ = need);
      if (!name_) return std::nullopt;
    }
    const auto* info = static_cast<const OBJECT_NAME_INFORMATION*>(name_);
    if (!info->Name.Buffer) return std::u16string();
    return std::u16string(info->Name.Buffer, info->Name.Length / sizeof(char16_t));
  }

  const std::vector<std::u16string> names_;
  const NtQueryObjectFn queryObject_;
  const NtDuplicateObjectFn duplicate_;
  const NtCloseFn close_;
  const Heap heap_;
  PVOID scanHeap_ = nullptr;
  PVOID name_ = nullptr;
  ULONG nameSize_ = 0;
  int regrowths_ = kNameRegrowths;
  HANDLE process_ = nullptr, duplicate_handle_ = nullptr;
  bool isFound_ = false;
  ULONG_PTR pid_ = 0;
  std::optional<ULONG_PTR> refused_;
  DeviceHolderInfo holder_;
  std::vector<DeviceHolderInfo> found_;
};

}  // namespace

NTSTATUS QuerySystemHandles(PVOID HeapHandle, SYSTEM_HANDLE_INFORMATION_EX** Table) {
  *Table = nullptr;
  auto query = Entry<NtQuerySystemInformationFn>("Ntdll", "NtQuerySystemInformation");
  if (!query) return STATUS_PROCEDURE_NOT_FOUND;
  const Heap heap;
  if (!heap.Complete()) return STATUS_PROCEDURE_NOT_FOUND;
  for (ULONG size = g_tableSize.load();; size *= 2) {
    if (size > kLargestTableSize) return STATUS_INSUFFICIENT_RESOURCES;
    void* buffer = heap.allocate(HeapHandle, 0, size);
    if (!buffer) return STATUS_NO_MEMORY;
    NTSTATUS status = query(SystemExtendedHandleInformation, buffer, size, nullptr);
    if (status == 0) {
      if (size <= kKeptTableSize) g_tableSize = size;
      *Table = static_cast<SYSTEM_HANDLE_INFORMATION_EX*>(buffer);
      return 0;
    }
    heap.free(HeapHandle, 0, buffer);
    if (status != STATUS_INFO_LENGTH_MISMATCH) return status;
  }
}

NTSTATUS OpenProcessForQuery(uint64_t ProcessId, ACCESS_MASK Access, HANDLE* Process) {
  *Process = nullptr;
  if (ProcessId == GetCurrentProcessId()) {
    *Process = GetCurrentProcess();
    return 0;
  }
  auto open = Entry<NtOpenProcessFn>("Ntdll", "NtOpenProcess");
  if (!open) return STATUS_PROCEDURE_NOT_FOUND;
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  CLIENT_ID client{reinterpret_cast<HANDLE>(static_cast<uintptr_t>(ProcessId)), nullptr};
  return open(Process, Access, &attributes, &client);
}

bool ReadProcessCommandLine(HANDLE Process, std::u16string* CommandLine) {
  auto query = Required<NtQueryInformationProcessFn>("NtDll", "NtQueryInformationProcess");
  PROCESS_BASIC_INFORMATION basic{};
  if (query(Process, ProcessBasicInformation, &basic, sizeof basic, nullptr)) return false;
  PRTL_USER_PROCESS_PARAMETERS parameters = nullptr;
  UNICODE_STRING line{};
  auto* peb = reinterpret_cast<char*>(basic.PebBaseAddress);
  if (!ReadProcessMemory(Process, peb + offsetof(PEB, ProcessParameters), &parameters, sizeof parameters, nullptr) ||
      !ReadProcessMemory(Process,
                         reinterpret_cast<char*>(parameters) + offsetof(RTL_USER_PROCESS_PARAMETERS, CommandLine),
                         &line, sizeof line, nullptr))
    return false;
  std::u16string text(line.Length / sizeof(char16_t) + 1, u'\0');
  SIZE_T bytes = std::min<SIZE_T>(line.Length, 512);
  if (!ReadProcessMemory(Process, line.Buffer, text.data(), bytes, nullptr)) return false;
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  *CommandLine = std::move(text);
  return true;
}

DWORD GetModuleFileNameUtf8(HANDLE Process, char* Buffer, DWORD Size) {
  DWORD error = GetLastError();
  wchar_t name[MAX_PATH];
  DWORD n = K32GetModuleFileNameExW(Process, nullptr, name, MAX_PATH);
  int written = n && Size ? WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(n), Buffer,
                                                static_cast<int>(Size) - 1, nullptr, nullptr)
                          : 0;
  if (written > 0) Buffer[written] = '\0';
  SetLastError(error);
  return written > 0 ? static_cast<DWORD>(written) : 0;
}

std::vector<DeviceHolderInfo> FindProcessesUsingDevice(DWORD DriveIndex) {
  std::vector<std::u16string> names;
  std::string drive = GetPhysicalDriveName(DriveIndex);
  if (!drive.empty()) names.push_back(DosTarget(drive.c_str() + 4));
  char letters[27] = "";
  GetDriveLetters(DriveIndex, letters);
  for (const char* l = letters; *l && names.size() < kMostDeviceNames; ++l) {
    const char name[3] = {*l, ':', '\0'};
    names.push_back(DosTarget(name));
  }
  return Scan(std::move(names)).Run();
}

std::vector<DeviceHolderInfo> FindProcessesUsingPath(const char* Path) {
  if (!Path || std::strlen(Path) <= 1) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, Path, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, Path, -1, wide.data(), n);
  wide.resize(std::wcslen(wide.c_str()));
  std::u16string path = WideToUtf16Units(wide);
  if (path.size() > 1 && path[1] == u':') {
    const char drive[3] = {static_cast<char>(Path[0]), ':', '\0'};
    std::u16string device = DosTarget(drive);
    if (!device.empty()) path.replace(0, std::min<size_t>(3, path.size()), device + u"\\");
  }
  return Scan({path}).Run();
}
