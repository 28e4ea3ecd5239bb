// Compiler intrinsics the product calls.
// Implemented in crt.
#pragma once

// Linux: machine.json processor.cpuid "0x<leaf>" when pinned, else the CPUID instruction (subleaf 0).
void __cpuid(int cpuInfo[4], int function_id);
// Linux: as __cpuid; a pin answers subleaf 0 only, other subleaves run the instruction.
void __cpuidex(int cpuInfo[4], int function_id, int subfunction_id);
