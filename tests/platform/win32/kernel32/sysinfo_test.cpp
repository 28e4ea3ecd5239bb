// The processor, memory and Windows-version facts of kernel32, from the description.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "qx/testing.h"
#include "untouched.h"

namespace {

using qx::machine::Json;
using qx::test::kUntouched;

TEST(SysInfo, MemoryStatusWantsItsOwnLength) {
  qx::test::TempMachine machine(Json::parse(R"({"memory": {"total": 8589934592, "available": 2147483648}})"));
  for (DWORD length : {0u, 63u, 65u}) {
    SCOPED_TRACE(length);
    MEMORYSTATUSEX status;
    std::memset(&status, 0, sizeof status);
    status.dwLength = length;
    SetLastError(kUntouched);
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(status.ullTotalPhys, 0u);
  }
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(status.ullTotalPhys, 8589934592u);
  EXPECT_EQ(status.ullAvailPhys, 2147483648u);
  EXPECT_EQ(status.dwMemoryLoad, 75u);
}

// The relationship's bytes as stored: an untouched entry holds no valid enumerator.
uint32_t RawRelationship(const SYSTEM_LOGICAL_PROCESSOR_INFORMATION& e) {
  uint32_t raw;
  std::memcpy(&raw, &e.Relationship, sizeof raw);
  return raw;
}

std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> ProcessorInformation() {
  DWORD length = 0;
  SetLastError(kUntouched);
  EXPECT_FALSE(GetLogicalProcessorInformation(nullptr, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length % 32, 0u);
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries(length / 32 + 1);
  std::memset(entries.data(), 0xAB, entries.size() * 32);
  DWORD shortLength = length - 32;
  EXPECT_FALSE(GetLogicalProcessorInformation(entries.data(), &shortLength));
  EXPECT_EQ(shortLength, length);
  EXPECT_EQ(RawRelationship(entries[0]), 0xABABABABu) << "untouched";
  EXPECT_TRUE(GetLogicalProcessorInformation(entries.data(), &length));
  EXPECT_EQ(RawRelationship(entries.back()), 0xABABABABu) << "no overrun";
  entries.pop_back();
  return entries;
}

TEST(SysInfo, ProcessorEntriesCountCoresPackagesAndOneNode) {
  struct Row {
    const char* what;
    int cores, packages, logical;
  } rows[] = {{"four cores of two threads", 4, 1, 8}, {"two packages", 2, 2, 2}, {"one core", 1, 1, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(
        Json{{"processor", {{"cores", r.cores}, {"packages", r.packages}, {"logical", r.logical}}}});
    int cores = 0, packages = 0, nodes = 0;
    ULONG_PTR coreMasks = 0;
    for (const auto& e : ProcessorInformation()) {
      cores += e.Relationship == RelationProcessorCore;
      packages += e.Relationship == RelationProcessorPackage;
      nodes += e.Relationship == RelationNumaNode;
      if (e.Relationship != RelationProcessorCore) continue;
      EXPECT_EQ(coreMasks & e.ProcessorMask, 0u) << "a logical processor in two cores";
      coreMasks |= e.ProcessorMask;
    }
    EXPECT_EQ(cores, r.cores);
    EXPECT_EQ(packages, r.packages);
    EXPECT_EQ(nodes, 1);
    EXPECT_EQ(coreMasks, (ULONG_PTR{1} << r.logical) - 1);
  }
}

using IsWow64Process2Fn = BOOL (*)(HANDLE, USHORT*, USHORT*);

TEST(SysInfo, IsWow64Process2CameWithBuild16299) {
  struct Row {
    const char* what;
    unsigned major, build;
    const char* arch;
    USHORT native;  // 0: not exported
  } rows[] = {
      {"Windows 7", 6, 7601, "amd64", 0},
      {"Windows 10 1709", 10, 16299, "amd64", IMAGE_FILE_MACHINE_AMD64},
      {"Windows 10 1703", 10, 15063, "amd64", 0},
      {"ARM64", 10, 19045, "arm64", IMAGE_FILE_MACHINE_ARM64},
      {"32-bit", 10, 19045, "x86", IMAGE_FILE_MACHINE_I386},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(Json{{"windows", {{"major", r.major}, {"build", r.build}, {"arch", r.arch}}}});
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    auto fn =
        reinterpret_cast<IsWow64Process2Fn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process2")));
    ASSERT_EQ(fn != nullptr, r.native != 0);
    if (!fn) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
      continue;
    }
    USHORT process = kUntouched & 0xFFFF, native = 0;
    ASSERT_TRUE(fn(GetCurrentProcess(), &process, &native));
    EXPECT_EQ(process, IMAGE_FILE_MACHINE_UNKNOWN);
    EXPECT_EQ(native, r.native);
  }
}

TEST(SysInfo, SystemDirectoryInBothWidths) {
  qx::test::TempMachine machine;
  char narrow[MAX_PATH];
  EXPECT_EQ(GetSystemDirectoryA(narrow, 5), 20u) << "too small: the size with its terminator";
  ASSERT_EQ(GetSystemDirectoryA(narrow, MAX_PATH), 19u);
  EXPECT_STREQ(narrow, "C:\\Windows\\system32");
}

TEST(SysInfo, TheRegistryNamesTheProcessorAndFollowsItsPins) {
  qx::test::TempMachine machine(Json{{"processor", {{"mhz", 3400}, {"name", "Intel(R) Core(TM) i5-7400"}}}});
  DWORD mhz = 0, size = sizeof mhz;
  const wchar_t kKey[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"~MHz", RRF_RT_REG_DWORD, nullptr, &mhz, &size), ERROR_SUCCESS);
  EXPECT_EQ(mhz, 3400u);
  wchar_t name[64];
  DWORD bytes = sizeof name / 2;  // UTF-16 bytes of 32 characters
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, name, &bytes),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, L"Intel(R) Core(TM) i5-7400");
  machine.Set("processor.mhz", 2100);
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"~MHz", RRF_RT_REG_DWORD, nullptr, &mhz, &size), ERROR_SUCCESS);
  EXPECT_EQ(mhz, 2100u);
}

}  // namespace
