#include "CPUID.h"

#include <intrin.h>

#include "StringHelper.h"

CCPUID::CCPUID() { OnCreate(); }

CCPUID::~CCPUID() { CCPUID::Release(); }

bool CCPUID::Init() { return true; }

bool CCPUID::Release() { return true; }

void CCPUID::OnCreate() {}

CCPUID::Registers CCPUID::Query(DWORD leaf, DWORD subleaf) const {
  int r[4] = {};
  __cpuidex(r, static_cast<int>(leaf), static_cast<int>(subleaf));
  return {static_cast<DWORD>(r[0]), static_cast<DWORD>(r[1]), static_cast<DWORD>(r[2]), static_cast<DWORD>(r[3])};
}

std::wstring GetCpuIdString() {
  CCPUID cpuid;
  CCPUID::Registers leaf1 = cpuid.Query(1);
  return StrFormatW(L"%08X%08X", leaf1.edx, leaf1.eax);
}
