// The machine's handle table through the native calls: listed holders and real child processes
// holding the machine's disk images and files, their names, access and command lines.
#include <gtest/gtest.h>
#include <memoryapi.h>
#include <psapi.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "qx/faults.h"
#include "qx/testing.h"
#include "qx/utf16.h"
#include "qx/utf8.h"
#include "disk_support.h"
#include "file_holder.h"
#include "sizes.h"
#include "untouched.h"

namespace {

using disktest::AddDisk;
using disktest::ChangeDisk;
using disktest::DrivePath;

using qx::test::kMiB;

struct Row {
  uint32_t pid;
  uintptr_t handle;
  uint32_t access;
};

std::vector<Row> Table() {
  ULONG need = 0;
  EXPECT_EQ(NtQuerySystemInformation(SystemExtendedHandleInformation, nullptr, 0, &need), STATUS_INFO_LENGTH_MISMATCH);
  std::vector<char> buffer(need + 4096);
  EXPECT_EQ(NtQuerySystemInformation(SystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                                     &need),
            STATUS_SUCCESS);
  auto* table = reinterpret_cast<SYSTEM_HANDLE_INFORMATION_EX*>(buffer.data());
  std::vector<Row> rows;
  for (ULONG_PTR i = 0; i < table->NumberOfHandles; ++i)
    rows.push_back({static_cast<uint32_t>(table->Handles[i].UniqueProcessId), table->Handles[i].HandleValue,
                    table->Handles[i].GrantedAccess});
  return rows;
}

std::vector<Row> RowsOf(uint32_t pid) {
  std::vector<Row> out;
  for (const Row& r : Table())
    if (r.pid == pid) out.push_back(r);
  return out;
}

HANDLE OpenQuery(uint32_t pid, NTSTATUS* status, ACCESS_MASK access = 0x450) {
  HANDLE h = nullptr;
  OBJECT_ATTRIBUTES attributes{};
  CLIENT_ID client{reinterpret_cast<HANDLE>(static_cast<uintptr_t>(pid)), nullptr};
  *status = NtOpenProcess(&h, access, &attributes, &client);
  return h;
}

// The object name of a handle of that process, as the duplicate names it.
std::string NameOf(HANDLE process, uintptr_t value) {
  HANDLE copy = nullptr;
  EXPECT_EQ(NtDuplicateObject(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, 0, 0),
            STATUS_SUCCESS);
  EXPECT_EQ(GetFileType(copy), static_cast<DWORD>(FILE_TYPE_DISK));
  std::vector<char> buffer(4096);
  ULONG need = 0;
  EXPECT_EQ(NtQueryObject(copy, ObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &need),
            STATUS_SUCCESS);
  auto* info = reinterpret_cast<OBJECT_NAME_INFORMATION*>(buffer.data());
  std::string bytes(reinterpret_cast<const char*>(info->Name.Buffer), info->Name.Length);
  EXPECT_EQ(NtClose(copy), STATUS_SUCCESS);
  return qx::utf8::Encode(qx::utf16::Decode(bytes));
}

// The command line read out of the process's memory the way a debugger would.
std::wstring CommandLineOf(HANDLE process) {
  PROCESS_BASIC_INFORMATION basic{};
  EXPECT_EQ(NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, nullptr), STATUS_SUCCESS);
  PRTL_USER_PROCESS_PARAMETERS parameters = nullptr;
  UNICODE_STRING line{};
  auto* peb = reinterpret_cast<char*>(basic.PebBaseAddress);
  EXPECT_TRUE(
      ReadProcessMemory(process, peb + offsetof(PEB, ProcessParameters), &parameters, sizeof parameters, nullptr));
  EXPECT_TRUE(ReadProcessMemory(
      process, reinterpret_cast<char*>(parameters) + offsetof(RTL_USER_PROCESS_PARAMETERS, CommandLine), &line,
      sizeof line, nullptr));
  std::string bytes(line.Length, '\0');
  EXPECT_TRUE(ReadProcessMemory(process, line.Buffer, bytes.data(), bytes.size(), nullptr));
  return qx::utf16::Decode(bytes);
}

// One process's one handle as the table and the process show it.
struct Holding {
  const char* what;
  uint32_t pid;
  uint32_t access;
  std::string name;
  std::wstring commandLine;
};

// Checks the holding; the process opened for query (null when it would not open).
HANDLE ExpectHolding(const Holding& c) {
  auto rows = RowsOf(c.pid);
  EXPECT_EQ(rows.size(), 1u);
  NTSTATUS status = 0;
  HANDLE process = OpenQuery(c.pid, &status);
  EXPECT_EQ(status, STATUS_SUCCESS);
  if (rows.empty() || !process) return process;
  EXPECT_EQ(rows[0].access, c.access);
  EXPECT_EQ(NameOf(process, rows[0].handle), c.name);
  EXPECT_EQ(CommandLineOf(process), c.commandLine);
  return process;
}

// A disk with one partition that has a volume.
uint32_t DiskWithVolume(std::string* guid) {
  uint32_t n = disktest::PartitionedDisk(64 * kMiB, {{kMiB, 8 * kMiB, 0x0C}});
  *guid = disktest::Disks().Find(n)->volumes.at(0).guid;
  return n;
}

TEST(HandleTable, ListedHoldersShowTheirDevicesAccessAndCommandLines) {
  qx::test::TempMachine machine;
  std::string guid;
  uint32_t n = DiskWithVolume(&guid);
  ChangeDisk(n, [&](qx::disks::Disk& d) {
    qx::disks::Holder whole(4242, "backup.exe");
    qx::disks::Holder file(4343, "explorer.exe", guid);
    file.access = 0x12019F;
    file.file = "\\pe\\boot.wim";
    file.commandLine = "C:\\Windows\\explorer.exe /select,E:\\pe";
    d.holders = {whole, file};
  });
  uint32_t volume = disktest::Disks().Find(n)->volumes.at(0).device;
  const Holding cases[] = {
      {"the whole disk", 4242, 0x120089, "\\Device\\Harddisk" + std::to_string(n) + "\\DR" + std::to_string(n),
       L"backup.exe"},
      {"a file on the volume", 4343, 0x12019F, "\\Device\\HarddiskVolume" + std::to_string(volume) + "\\pe\\boot.wim",
       L"C:\\Windows\\explorer.exe /select,E:\\pe"},
  };
  for (const Holding& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE process = ExpectHolding(c);
    EXPECT_EQ(NtClose(process), STATUS_SUCCESS);
  }
}

TEST(HandleTable, DeniedAndUnknownProcessesDoNotOpen) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(8 * kMiB);
  ChangeDisk(n, [](qx::disks::Disk& d) {
    d.holders.emplace_back(4444, "av.exe");
    d.holders.back().denied = true;
  });
  struct Case {
    const char* what;
    uint32_t pid;
    NTSTATUS status;
  } cases[] = {{"listed as denied", 4444, STATUS_ACCESS_DENIED}, {"no such process", 0x7FFFFFF0, STATUS_INVALID_CID}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NTSTATUS status = 0;
    EXPECT_EQ(OpenQuery(c.pid, &status), nullptr);
    EXPECT_EQ(status, c.status);
  }
  EXPECT_EQ(RowsOf(4444).size(), 1u);  // listed all the same
}

TEST(HandleTable, LiveChildrenHoldingTheImageOrAFileAreListedWithTheirOpenModes) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(8 * kMiB);
  std::wstring file = L"C:\\held.txt";
  qx::test::Holder reader(DrivePath(n), L"r", L"rw");
  qx::test::Holder writer(file, L"rw", L"rw");
  ASSERT_EQ(reader.Reply(), "held");
  ASSERT_EQ(writer.Reply(), "held");
  uint32_t cDevice = 0;
  const auto state = disktest::Disks();  // kept: the loop walks a disk inside it
  for (const auto& v : state.Find(0)->volumes)
    if (v.folder == "drives/C") cDevice = v.device;
  const Holding cases[] = {
      {"the image read", reader.Pid(), 0x120089, "\\Device\\Harddisk" + std::to_string(n) + "\\DR" + std::to_string(n),
       L"qx-testchild --hold \"" + DrivePath(n) + L"\" r rw"},
      {"a file on C: read and written", writer.Pid(), 0x12019F,
       "\\Device\\HarddiskVolume" + std::to_string(cDevice) + "\\held.txt",
       L"qx-testchild --hold \"" + file + L"\" rw rw"},
  };
  for (const Holding& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE process = ExpectHolding(c);
    wchar_t image[MAX_PATH];
    DWORD size = MAX_PATH;
    EXPECT_TRUE(QueryFullProcessImageNameW(process, 0, image, &size));
    EXPECT_NE(std::wstring(image, size).find(L"qx-testchild"), std::wstring::npos);
    NtClose(process);
  }
}

TEST(HandleTable, AHolderThatEndsAfterTheTableWasReadIsGoneForOpensAndDuplicates) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(8 * kMiB);
  qx::test::Holder child(DrivePath(n), L"r", L"rw");
  ASSERT_EQ(child.Reply(), "held");
  uint32_t pid = child.Pid();
  auto rows = RowsOf(pid);
  ASSERT_EQ(rows.size(), 1u);
  NTSTATUS status = 0;
  HANDLE process = OpenQuery(pid, &status);
  ASSERT_EQ(status, STATUS_SUCCESS);
  child.Kill();
  HANDLE copy = nullptr;
  EXPECT_EQ(NtDuplicateObject(process, reinterpret_cast<HANDLE>(rows[0].handle), GetCurrentProcess(), &copy, 0, 0, 0),
            STATUS_INVALID_HANDLE);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(OpenQuery(pid, &status), nullptr);
  EXPECT_EQ(status, STATUS_INVALID_CID);
  EXPECT_TRUE(RowsOf(pid).empty());
  NtClose(process);
}

TEST(HandleTable, ShortBuffersAndMissingRightsAreAnsweredAsTheNativeCallsDo) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(8 * kMiB);
  ChangeDisk(n, [](qx::disks::Disk& d) { d.holders.emplace_back(4545, "tool.exe"); });
  NTSTATUS status = 0;
  HANDLE process = OpenQuery(4545, &status);
  ASSERT_EQ(status, STATUS_SUCCESS);
  HANDLE copy = nullptr;
  ASSERT_EQ(NtDuplicateObject(process, reinterpret_cast<HANDLE>(RowsOf(4545).at(0).handle), GetCurrentProcess(), &copy,
                              0, 0, 0),
            STATUS_SUCCESS);
  std::string name = "\\Device\\Harddisk" + std::to_string(n) + "\\DR" + std::to_string(n);
  ULONG whole = static_cast<ULONG>(sizeof(OBJECT_NAME_INFORMATION) + name.size() * 2 + 2);
  struct Case {
    const char* what;
    ULONG length;
    NTSTATUS status;
  } cases[] = {{"below the record", sizeof(OBJECT_NAME_INFORMATION) - 1, STATUS_INFO_LENGTH_MISMATCH},
               {"the text does not fit", whole - 1, STATUS_BUFFER_OVERFLOW},
               {"just enough", whole, STATUS_SUCCESS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> buffer(c.length);
    ULONG need = 0;
    EXPECT_EQ(NtQueryObject(copy, ObjectNameInformation, buffer.data(), c.length, &need), c.status);
    EXPECT_EQ(need, whole);
  }
  char byte = 0;
  SIZE_T got = 1;
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(ReadProcessMemory(process, reinterpret_cast<LPCVOID>(0x1000), &byte, 1, &got));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PARTIAL_COPY));
  EXPECT_EQ(got, 0u);
  HANDLE noRead = OpenQuery(4545, &status, PROCESS_QUERY_INFORMATION);
  PROCESS_BASIC_INFORMATION basic{};
  ASSERT_EQ(NtQueryInformationProcess(noRead, ProcessBasicInformation, &basic, sizeof basic, nullptr), STATUS_SUCCESS);
  EXPECT_FALSE(ReadProcessMemory(noRead, basic.PebBaseAddress, &byte, 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE second = nullptr;
  EXPECT_EQ(NtDuplicateObject(noRead, reinterpret_cast<HANDLE>(RowsOf(4545).at(0).handle), GetCurrentProcess(), &second,
                              0, 0, 0),
            STATUS_ACCESS_DENIED);
  for (HANDLE h : {copy, process, noRead}) EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(copy), STATUS_INVALID_HANDLE);
}

TEST(HandleTable, LocksFailWhileAnotherProcessHasTheImageOpen) {
  qx::test::TempMachine machine;
  std::string guid;
  uint32_t n = DiskWithVolume(&guid);
  HANDLE volume = disktest::Open(L"\\\\?\\Volume" + qx::utf8::Decode(guid));
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  DWORD got = 0;
  {
    qx::test::Holder child(DrivePath(n), L"r", L"rw");
    ASSERT_EQ(child.Reply(), "held");
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_TRUE(DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &got, nullptr));
  EXPECT_TRUE(DeviceIoControl(volume, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &got, nullptr));
  CloseHandle(volume);
}

TEST(HandleTable, AWriteOverTheHolderLbaListsItsProcessOnTheVolumeThere) {
  qx::test::TempMachine machine;
  std::string guid;
  uint32_t n = DiskWithVolume(&guid);
  qx::faults::Add({{"disk", n}, {"holder_at", 4096}, {"pid", 4646}, {"process", "indexer.exe"}});
  HANDLE disk = disktest::Open(DrivePath(n));
  std::vector<char> data(4096, 'x');
  DWORD done = 0;
  LARGE_INTEGER at;
  at.QuadPart = 4000 * 512;
  ASSERT_TRUE(SetFilePointerEx(disk, at, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(disk, data.data(), 4096, &done, nullptr));
  EXPECT_TRUE(disktest::Disks().Find(n)->holders.empty());  // 4000-4007 stops short of it
  at.QuadPart = 4090 * 512;
  ASSERT_TRUE(SetFilePointerEx(disk, at, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(disk, data.data(), 4096, &done, nullptr));
  auto holders = disktest::Disks().Find(n)->holders;
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, 4646u);
  EXPECT_EQ(holders[0].process, "indexer.exe");
  EXPECT_TRUE(qx::disks::SameGuid(holders[0].volume, guid));
  ASSERT_TRUE(SetFilePointerEx(disk, at, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(disk, data.data(), 4096, &done, nullptr));
  EXPECT_EQ(disktest::Disks().Find(n)->holders.size(), 1u);  // listed once
  EXPECT_FALSE(DeviceIoControl(disk, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(disk);
  qx::faults::Clear();
}

TEST(NativeHeap, BlocksLiveUntilFreedOrTheHeapIsDestroyed) {
  PVOID heap = RtlCreateHeap(HEAP_NO_SERIALIZE | HEAP_GROWABLE, nullptr, 2 << 20, 1 << 20, nullptr, nullptr);
  ASSERT_NE(heap, nullptr);
  auto* zeroed = static_cast<unsigned char*>(RtlAllocateHeap(heap, HEAP_ZERO_MEMORY, 300));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(std::count(zeroed, zeroed + 300, 0), 300);
  void* kept = RtlAllocateHeap(heap, 0, 64);
  EXPECT_TRUE(RtlFreeHeap(heap, 0, zeroed));
  EXPECT_FALSE(RtlFreeHeap(heap, 0, zeroed));  // not twice
  EXPECT_NE(kept, nullptr);
  EXPECT_EQ(RtlDestroyHeap(heap), nullptr);  // takes the kept block along
  EXPECT_EQ(RtlDestroyHeap(heap), heap);
  EXPECT_EQ(RtlAllocateHeap(heap, 0, 8), nullptr);
}

}  // namespace
