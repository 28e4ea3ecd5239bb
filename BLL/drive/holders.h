// The processes that keep a disk, its volumes or a path open, found by walking the system's
// handle table through the native interface. Nothing of the product's flows calls this: it names
// what blocks a lock or a format.
#pragma once
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <string>
#include <vector>

// One process holding at least one matching handle.
struct DeviceHolderInfo {
  uint64_t ProcessId = 0;
  DWORD Access = 0;     // 1 read, 2 write, 4 execute, over all its matching handles
  char Text[260] = {};  // UTF-8: its command line, else its module or image name
};

// The holders of the disk's device and of its volumes, in handle-table order. Throws
// std::runtime_error "Unable to locate NAME() in 'LIB.dll': ..." when ntdll lacks NtQueryObject,
// NtDuplicateObject or NtClose; every other failure gives what was found so far.
std::vector<DeviceHolderInfo> FindProcessesUsingDevice(DWORD DriveIndex);
// The holders of a path (UTF-8): "E:" and "E:\..." stand for the volume's device and the rest, so
// "E:" names the files on the volume. A path of one character or less gives none.
std::vector<DeviceHolderInfo> FindProcessesUsingPath(const char* Path);

// The extended handle table, in a block of the heap (the caller frees it there); the buffer size
// that worked is remembered for the next call. 0 or the native status.
NTSTATUS QuerySystemHandles(PVOID Heap, SYSTEM_HANDLE_INFORMATION_EX** Table);
// A handle on the process with that access; this process gives GetCurrentProcess() and 0.
NTSTATUS OpenProcessForQuery(uint64_t ProcessId, ACCESS_MASK Access, HANDLE* Process);
// The process's command line read out of its memory (at most 512 bytes); false when a read fails.
bool ReadProcessCommandLine(HANDLE Process, std::u16string* CommandLine);
// The process's first module's file name as UTF-8, cut to Size - 1 bytes; bytes written, 0 on
// failure. The thread's last error stays as it was.
DWORD GetModuleFileNameUtf8(HANDLE Process, char* Buffer, DWORD Size);
