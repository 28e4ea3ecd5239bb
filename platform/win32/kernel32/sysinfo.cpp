// What the machine says about its processor and memory.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "qx/machine.h"
#include "textout.h"

using qx::text::Fail;

namespace {

constexpr DWORD kMemoryStatusSize = 64;
static_assert(sizeof(MEMORYSTATUSEX) == kMemoryStatusSize);
static_assert(sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) == 32, "entries of 32 bytes, as 64-bit Windows gives");

// The caches of one core as a processor of today has them: data and instruction L1, L2 per core;
// L3 is shared by a package.
const CACHE_DESCRIPTOR kCoreCaches[] = {
    {1, 8, 64, 48 * 1024, CacheData},
    {1, 8, 64, 32 * 1024, CacheInstruction},
    {2, 16, 64, 1024 * 1024, CacheUnified},
};
const CACHE_DESCRIPTOR kPackageCache = {3, 16, 64, 16 * 1024 * 1024, CacheUnified};

ULONG_PTR Mask(int first, int count) {
  ULONG_PTR mask = 0;
  for (int i = first; i < first + count && i < 64; ++i) mask |= ULONG_PTR{1} << i;
  return mask;
}

SYSTEM_LOGICAL_PROCESSOR_INFORMATION Entry(ULONG_PTR mask, LOGICAL_PROCESSOR_RELATIONSHIP relation) {
  SYSTEM_LOGICAL_PROCESSOR_INFORMATION e;
  std::memset(&e, 0, sizeof e);
  e.ProcessorMask = mask;
  e.Relationship = relation;
  return e;
}

// Logical processors spread evenly over the cores, the cores over the packages.
std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> ProcessorEntries(const qx::machine::Processor& p) {
  int packages = std::max(p.packages, 1), cores = std::max(p.cores, packages);
  int perCore = std::max(p.logical / cores, 1), perPackage = cores / packages;
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> out;
  for (int c = 0; c < cores; ++c) {
    ULONG_PTR mask = Mask(c * perCore, perCore);
    auto core = Entry(mask, RelationProcessorCore);
    core.ProcessorCore.Flags = perCore > 1 ? 1 : 0;  // LTP_PC_SMT
    out.push_back(core);
    for (const CACHE_DESCRIPTOR& cache : kCoreCaches) {
      auto entry = Entry(mask, RelationCache);
      entry.Cache = cache;
      out.push_back(entry);
    }
  }
  for (int k = 0; k < packages; ++k) {
    ULONG_PTR mask = Mask(k * perPackage * perCore, perPackage * perCore);
    out.push_back(Entry(mask, RelationProcessorPackage));
    auto l3 = Entry(mask, RelationCache);
    l3.Cache = kPackageCache;
    out.push_back(l3);
  }
  out.push_back(Entry(Mask(0, cores * perCore), RelationNumaNode));
  return out;
}

}  // namespace

void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  auto snap = qx::machine::Current();
  const std::string& arch = snap->windows.arch;
  int logical = snap->processor.logical;
  if (logical < 1) logical = 1;
  SYSTEM_INFO info;
  std::memset(&info, 0, sizeof info);
  bool is32 = arch == "x86";
  if (arch == "x86") {
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info.dwProcessorType = 586;
  } else if (arch == "arm64") {
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
  } else if (arch == "ia64") {
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_IA64;
    info.dwProcessorType = 2200;
  } else {
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info.dwProcessorType = 8664;
  }
  info.dwPageSize = 4096;
  info.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(is32 ? 0x7FFEFFFFull : 0x7FFFFFFEFFFFull);
  info.dwNumberOfProcessors = static_cast<DWORD>(logical);
  info.dwActiveProcessorMask = logical >= 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << logical) - 1);
  info.dwAllocationGranularity = 65536;
  info.wProcessorLevel = 6;
  *lpSystemInfo = info;
}

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) { GetNativeSystemInfo(lpSystemInfo); }

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer) {
  if (!lpBuffer || lpBuffer->dwLength != kMemoryStatusSize) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const auto& memory = qx::machine::Current()->memory;
  uint64_t total = memory.total.value_or(0), available = std::min(memory.available.value_or(total), total);
  lpBuffer->dwMemoryLoad = total ? static_cast<DWORD>((total - available) * 100 / total) : 0;
  lpBuffer->ullTotalPhys = total;
  lpBuffer->ullAvailPhys = available;
  lpBuffer->ullTotalPageFile = total;  // no page file: commit is bounded by memory
  lpBuffer->ullAvailPageFile = available;
  lpBuffer->ullTotalVirtual = 0x7FFFFFFE0000ull;  // a 64-bit process's user space
  lpBuffer->ullAvailVirtual = lpBuffer->ullTotalVirtual;
  lpBuffer->ullAvailExtendedVirtual = 0;
  return TRUE;
}

BOOL GetLogicalProcessorInformation(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION Buffer, PDWORD ReturnedLength) {
  if (!ReturnedLength) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto entries = ProcessorEntries(qx::machine::Current()->processor);
  DWORD needed = static_cast<DWORD>(entries.size() * sizeof entries[0]);
  bool fits = Buffer && *ReturnedLength >= needed;
  *ReturnedLength = needed;
  if (!fits) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::memcpy(Buffer, entries.data(), needed);
  return TRUE;
}
