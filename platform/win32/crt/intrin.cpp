#include <intrin.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "qx/machine.h"

namespace {

// A leaf pinned in the machine description, as "0x1": [eax, ebx, ecx, edx].
bool Pinned(uint32_t leaf, int out[4]) {
  auto snap = qx::machine::Current();
  auto it = snap->processor.cpuid.find(leaf);
  if (it == snap->processor.cpuid.end()) return false;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<int>(it->second[i]);
  return true;
}

void Live(uint32_t leaf, uint32_t subleaf, int out[4]) {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t a, b, c, d;
  __asm__ __volatile__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(subleaf));
  out[0] = static_cast<int>(a);
  out[1] = static_cast<int>(b);
  out[2] = static_cast<int>(c);
  out[3] = static_cast<int>(d);
#else
  (void)leaf;
  (void)subleaf;
  out[0] = out[1] = out[2] = out[3] = 0;  // no CPUID on this processor: nothing reported
#endif
}

}  // namespace

void __cpuid(int cpuInfo[4], int function_id) { __cpuidex(cpuInfo, function_id, 0); }

void __cpuidex(int cpuInfo[4], int function_id, int subfunction_id) {
  uint32_t leaf = static_cast<uint32_t>(function_id);
  if (subfunction_id == 0 && Pinned(leaf, cpuInfo)) return;
  Live(leaf, static_cast<uint32_t>(subfunction_id), cpuInfo);
}
