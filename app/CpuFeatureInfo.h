// What the processor is and what it can do, all from CPUID: the process-wide feature record (taken
// once, before main), one query per feature, the feature map, the cleaned brand text and the
// Windows 7 age rule. Nothing here changes after start-up, so any thread may call it.
#pragma once
#include <windows.h>

#include <array>
#include <map>
#include <string>
#include <vector>

class CpuFeatureInfo {
 public:
  // Runs CPUID over every standard and extended leaf the processor reports.
  CpuFeatureInfo();

  // The record taken before main.
  static const CpuFeatureInfo& Instance();
  // Every feature name with its answer in this record; the map is cleared first.
  void Names(std::map<std::wstring, bool>& out) const;

  const std::string& Vendor() const { return vendor_; }
  // The 48 brand bytes up to the first NUL; empty without leaf 0x80000004.
  const std::string& Brand() const { return brand_; }

  // One query per feature, each over Instance().
  static bool SSE3();
  static bool PCLMULQDQ();
  static bool MONITOR();
  static bool SSSE3();
  static bool FMA();
  static bool CMPXCHG16B();
  static bool SSE41();
  static bool SSE42();
  static bool MOVBE();
  static bool POPCNT();
  static bool AES();
  static bool XSAVE();
  static bool OSXSAVE();
  static bool AVX();
  static bool F16C();
  static bool RDRAND();
  static bool MSR();
  static bool CX8();
  static bool SEP();
  static bool CLFSH();
  static bool MMX();
  static bool FXSR();
  static bool SSE();
  static bool SSE2();
  static bool FSGSBASE();
  static bool BMI1();
  static bool HLE();
  static bool AVX2();
  static bool BMI2();
  static bool ERMS();
  static bool INVPCID();
  static bool RTM();
  static bool AVX512F();
  static bool RDSEED();
  static bool ADX();
  static bool AVX512PF();
  static bool AVX512ER();
  static bool AVX512CD();
  static bool SHA();
  static bool PREFETCHWT1();
  static bool LAHF();
  static bool LZCNT();
  static bool ABM();
  static bool SSE4a();
  static bool XOP();
  static bool TBM();
  static bool SYSCALL();
  static bool MMXEXT();
  static bool RDTSCP();
  static bool _3DNOWEXT();
  static bool _3DNOW();

  // The registers a feature bit lives in, and the vendor it is bound to.
  enum Reg { kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kLeaf7Ecx, kExtEcx, kExtEdx };
  enum Bound { kAny, kIntel, kAmd };
  bool Has(Reg reg, int bit, Bound bound) const;

 private:
  int nIds_ = 0;
  int nExIds_ = 0;
  std::string vendor_;
  std::string brand_;
  bool isIntel_ = false;
  bool isAMD_ = false;
  DWORD regs_[6] = {};  // indexed by Reg
  std::vector<std::array<DWORD, 4>> data_;
  std::vector<std::array<DWORD, 4>> extdata_;
};

// All 51 feature names of the process-wide record; answers 0.
int GetCpuFeatureNames(std::map<std::wstring, bool>& features);
// The brand text from CPUID, without "(R)", "(TM)", "CPU", core-count words and the clock
// speed; "Unknown" without the brand leaves.
std::string GetCpuBrandName();
// Whether the processor named by a GetCpuBrandName text is old enough for Windows 7.
bool GetCpuGeneration(std::string brand);
