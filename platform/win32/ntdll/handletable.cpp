// The native handle-table, process and object queries over the machine's handle table.
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>

#include "diskdevice.h"
#include "holders.h"
#include "qx/faults.h"
#include "qx/fixme.h"
#include "qx/machine.h"
#include "qx/utf16.h"
#include "qx/utf8.h"

namespace {

// What a file object's type index is in the table: every entry is a file.
constexpr USHORT kFileTypeIndex = 37;

std::optional<NTSTATUS> Injected(const char* call) {
  if (auto e = qx::faults::Hit(call)) return static_cast<NTSTATUS>(*e);
  return std::nullopt;
}

// The name of a disk, volume or partition handle, as the object manager knows it.
std::string DeviceName(const qx::devices::DiskDevice& d) {
  std::string disk = std::to_string(d.disk);
  if (d.kind == qx::devices::Kind::Disk) return "\\Device\\Harddisk" + disk + "\\DR" + disk;
  qx::disks::State state;
  std::string error;
  const qx::disks::Volume* v = nullptr;
  if (!d.guid.empty() && qx::disks::Load(d.root, &state, &error)) v = state.FindVolume(d.guid);
  if (v) return "\\Device\\HarddiskVolume" + std::to_string(v->device);
  return "\\Device\\Harddisk" + disk + "\\Partition" + std::to_string(d.partition);
}

// The object's name; empty for an object without one.
std::string ObjectName(HANDLE h) {
  if (auto foreign = qx::handles::Get<qx::holders::ForeignObject>(h)) return foreign->name();
  if (auto device = qx::handles::Get<qx::devices::DiskDevice>(h)) return DeviceName(*device);
  return "";
}

}  // namespace

NTSTATUS NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS SystemInformationClass, PVOID SystemInformation,
                                  ULONG SystemInformationLength, PULONG ReturnLength) {
  if (auto e = Injected("NtQuerySystemInformation")) return *e;
  if (SystemInformationClass != SystemExtendedHandleInformation) return STATUS_INVALID_INFO_CLASS;
  auto entries = qx::holders::Scan(qx::machine::Root());
  size_t need =
      offsetof(SYSTEM_HANDLE_INFORMATION_EX, Handles) + entries.size() * sizeof(SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX);
  if (ReturnLength) *ReturnLength = static_cast<ULONG>(need);
  if (!SystemInformation || SystemInformationLength < need) return STATUS_INFO_LENGTH_MISMATCH;
  auto* table = static_cast<SYSTEM_HANDLE_INFORMATION_EX*>(SystemInformation);
  table->NumberOfHandles = entries.size();
  table->Reserved = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX row{};
    row.UniqueProcessId = entries[i].pid;
    row.HandleValue = static_cast<ULONG_PTR>(entries[i].handle);
    row.GrantedAccess = entries[i].access;
    row.ObjectTypeIndex = kFileTypeIndex;
    std::memcpy(&table->Handles[i], &row, sizeof row);
  }
  return STATUS_SUCCESS;
}

NTSTATUS NtOpenProcess(PHANDLE ProcessHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                       PCLIENT_ID ClientId) {
  (void)ObjectAttributes;
  if (!ProcessHandle || !ClientId) return STATUS_INVALID_PARAMETER;
  *ProcessHandle = nullptr;
  if (auto e = Injected("NtOpenProcess")) return *e;
  auto pid = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ClientId->UniqueProcess));
  auto process = qx::holders::Describe(qx::machine::Root(), pid);
  if (!process) return STATUS_INVALID_CID;
  if (process->denied) return STATUS_ACCESS_DENIED;
  *ProcessHandle = qx::handles::Insert(std::make_shared<qx::holders::ProcessObject>(*process, DesiredAccess));
  return STATUS_SUCCESS;
}

NTSTATUS NtDuplicateObject(HANDLE SourceProcessHandle, HANDLE SourceHandle, HANDLE TargetProcessHandle,
                           PHANDLE TargetHandle, ACCESS_MASK DesiredAccess, ULONG HandleAttributes, ULONG Options) {
  (void)DesiredAccess, (void)HandleAttributes;
  if (!TargetHandle) return STATUS_INVALID_PARAMETER;
  *TargetHandle = nullptr;
  if (TargetProcessHandle != GetCurrentProcess() || (Options & DUPLICATE_CLOSE_SOURCE)) {
    qx::Fixme("NtDuplicateObject", "only copies into this process are made (options 0x%08x)", Options);
    return STATUS_INVALID_PARAMETER;
  }
  auto source = qx::handles::Get<qx::holders::ProcessObject>(SourceProcessHandle);
  if (!source) return STATUS_INVALID_HANDLE;
  if (!source->Grants(PROCESS_DUP_HANDLE)) return STATUS_ACCESS_DENIED;
  auto entry = qx::holders::Find(qx::machine::Root(), source->process().pid,
                                 static_cast<uint64_t>(reinterpret_cast<uintptr_t>(SourceHandle)));
  if (!entry) return STATUS_INVALID_HANDLE;
  *TargetHandle = qx::handles::Insert(std::make_shared<qx::holders::ForeignObject>(entry->name));
  return STATUS_SUCCESS;
}

NTSTATUS NtQueryObject(HANDLE Handle, OBJECT_INFORMATION_CLASS ObjectInformationClass, PVOID ObjectInformation,
                       ULONG ObjectInformationLength, PULONG ReturnLength) {
  if (ObjectInformationClass != ObjectNameInformation) return STATUS_INVALID_INFO_CLASS;
  if (!qx::handles::Lookup(Handle)) return STATUS_INVALID_HANDLE;
  std::string text = qx::utf16::Encode(qx::utf8::Decode(ObjectName(Handle)));
  ULONG need = static_cast<ULONG>(sizeof(OBJECT_NAME_INFORMATION) + text.size() + 2);
  if (ReturnLength) *ReturnLength = need;
  if (!ObjectInformation || ObjectInformationLength < sizeof(OBJECT_NAME_INFORMATION))
    return STATUS_INFO_LENGTH_MISMATCH;
  if (ObjectInformationLength < need) return STATUS_BUFFER_OVERFLOW;
  auto* info = static_cast<OBJECT_NAME_INFORMATION*>(ObjectInformation);
  auto* chars = reinterpret_cast<char*>(info + 1);
  std::memcpy(chars, text.data(), text.size());
  chars[text.size()] = chars[text.size() + 1] = 0;
  info->Name.Length = static_cast<USHORT>(text.size());
  info->Name.MaximumLength = static_cast<USHORT>(text.size() + 2);
  info->Name.Buffer = reinterpret_cast<char16_t*>(chars);
  return STATUS_SUCCESS;
}

NTSTATUS NtClose(HANDLE Handle) {
  if (Handle == GetCurrentProcess()) return STATUS_SUCCESS;
  DWORD error = GetLastError();
  BOOL closed = CloseHandle(Handle);
  SetLastError(error);
  return closed ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}

NTSTATUS NtQueryInformationProcess(HANDLE ProcessHandle, PROCESSINFOCLASS ProcessInformationClass,
                                   PVOID ProcessInformation, ULONG ProcessInformationLength, PULONG ReturnLength) {
  if (ProcessInformationClass != ProcessBasicInformation) return STATUS_INVALID_INFO_CLASS;
  auto process = qx::handles::Get<qx::holders::ProcessObject>(ProcessHandle);
  if (!process) return STATUS_INVALID_HANDLE;
  if (!process->Grants(PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION)) return STATUS_ACCESS_DENIED;
  if (ReturnLength) *ReturnLength = sizeof(PROCESS_BASIC_INFORMATION);
  if (!ProcessInformation || ProcessInformationLength != sizeof(PROCESS_BASIC_INFORMATION))
    return STATUS_INFO_LENGTH_MISMATCH;
  PROCESS_BASIC_INFORMATION info{};
  info.ExitStatus = static_cast<NTSTATUS>(STILL_ACTIVE);
  info.PebBaseAddress = reinterpret_cast<PPEB>(qx::holders::kPebAddress);
  info.UniqueProcessId = process->process().pid;
  std::memcpy(ProcessInformation, &info, sizeof info);
  return STATUS_SUCCESS;
}

static_assert(sizeof(PROCESS_BASIC_INFORMATION) == 48);
static_assert(sizeof(SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX) == 40);
static_assert(offsetof(PEB, ProcessParameters) == 0x20);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, CommandLine) == 0x70);
