// What the online reinstall's environment test asks about the machine: processor, cores and
// clock, memory, the Windows drive's size, an ARM64 processor, an Apple computer. Each call reads
// its source afresh.
#pragma once
#include <windows.h>

#include <cstdint>

// The native processor is x64; cores (one per RelationProcessorCore entry) added to cores; the
// registry's "~MHz" of processor 0 (0 when missing).
void GetCpuInfo(bool& isX64, int& cores, DWORD& mhz);
// The fixed drive's total size in whole GiB; 0 when no fixed drive has the letter.
uint64_t GetDiskSizeGB(char letter);
// Physical memory in GiB, not rounded.
double GetTotalMemoryGB();
// The native machine is ARM64 (false where IsWow64Process2 is missing or fails).
bool GetWow64Machine();
// WMI's computer system: a manufacturer containing "Apple Inc." or a model containing "Mac"
// (both case-sensitive). False when any WMI step fails; COM is entered in the multithreaded
// apartment for the call, so a thread already in a single-threaded one gets false.
bool IsAppleMachine();
