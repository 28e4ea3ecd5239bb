#include "CpuFeatureInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "CPUID.h"
#include "StaticGlobals.h"
#include "StringHelper.h"
#include "TextUtility.h"

// name, query, register, bit, vendor: the one list the queries and the map are made from.
#define QX_CPU_FEATURES(X)                           \
  X(L"SSE3", SSE3, kLeaf1Ecx, 0, kAny)               \
  X(L"PCLMULQDQ", PCLMULQDQ, kLeaf1Ecx, 1, kAny)     \
  X(L"MONITOR", MONITOR, kLeaf1Ecx, 3, kAny)         \
  X(L"SSSE3", SSSE3, kLeaf1Ecx, 9, kAny)             \
  X(L"FMA", FMA, kLeaf1Ecx, 12, kAny)                \
  X(L"CMPXCHG16B", CMPXCHG16B, kLeaf1Ecx, 13, kAny)  \
  X(L"SSE4.1", SSE41, kLeaf1Ecx, 19, kAny)           \
  X(L"SSE4.2", SSE42, kLeaf1Ecx, 20, kAny)           \
  X(L"MOVBE", MOVBE, kLeaf1Ecx, 22, kAny)            \
  X(L"POPCNT", POPCNT, kLeaf1Ecx, 23, kAny)          \
  X(L"AES", AES, kLeaf1Ecx, 25, kAny)                \
  X(L"XSAVE", XSAVE, kLeaf1Ecx, 26, kAny)            \
  X(L"OSXSAVE", OSXSAVE, kLeaf1Ecx, 27, kAny)        \
  X(L"AVX", AVX, kLeaf1Ecx, 28, kAny)                \
  X(L"F16C", F16C, kLeaf1Ecx, 29, kAny)              \
  X(L"RDRAND", RDRAND, kLeaf1Ecx, 30, kAny)          \
  X(L"MSR", MSR, kLeaf1Edx, 5, kAny)                 \
  X(L"CX8", CX8, kLeaf1Edx, 8, kAny)                 \
  X(L"SEP", SEP, kLeaf1Edx, 11, kAny)                \
  X(L"CLFSH", CLFSH, kLeaf1Edx, 19, kAny)            \
  X(L"MMX", MMX, kLeaf1Edx, 23, kAny)                \
  X(L"FXSR", FXSR, kLeaf1Edx, 24, kAny)              \
  X(L"SSE", SSE, kLeaf1Edx, 25, kAny)                \
  X(L"SSE2", SSE2, kLeaf1Edx, 26, kAny)              \
  X(L"FSGSBASE", FSGSBASE, kLeaf7Ebx, 0, kAny)       \
  X(L"BMI1", BMI1, kLeaf7Ebx, 3, kAny)               \
  X(L"HLE", HLE, kLeaf7Ebx, 4, kIntel)               \
  X(L"AVX2", AVX2, kLeaf7Ebx, 5, kAny)               \
  X(L"BMI2", BMI2, kLeaf7Ebx, 8, kAny)               \
  X(L"ERMS", ERMS, kLeaf7Ebx, 9, kAny)               \
  X(L"INVPCID", INVPCID, kLeaf7Ebx, 10, kAny)        \
  X(L"RTM", RTM, kLeaf7Ebx, 11, kIntel)              \
  X(L"AVX512F", AVX512F, kLeaf7Ebx, 16, kAny)        \
  X(L"RDSEED", RDSEED, kLeaf7Ebx, 18, kAny)          \
  X(L"ADX", ADX, kLeaf7Ebx, 19, kAny)                \
  X(L"AVX512PF", AVX512PF, kLeaf7Ebx, 26, kAny)      \
  X(L"AVX512ER", AVX512ER, kLeaf7Ebx, 27, kAny)      \
  X(L"AVX512CD", AVX512CD, kLeaf7Ebx, 28, kAny)      \
  X(L"SHA", SHA, kLeaf7Ebx, 29, kAny)                \
  X(L"PREFETCHWT1", PREFETCHWT1, kLeaf7Ecx, 0, kAny) \
  X(L"LAHF", LAHF, kExtEcx, 0, kAny)                 \
  X(L"LZCNT", LZCNT, kExtEcx, 5, kIntel)             \
  X(L"ABM", ABM, kExtEcx, 5, kAmd)                   \
  X(L"SSE4a", SSE4a, kExtEcx, 6, kAmd)               \
  X(L"XOP", XOP, kExtEcx, 11, kAmd)                  \
  X(L"TBM", TBM, kExtEcx, 21, kAmd)                  \
  X(L"SYSCALL", SYSCALL, kExtEdx, 11, kIntel)        \
  X(L"MMXEXT", MMXEXT, kExtEdx, 22, kAmd)            \
  X(L"RDTSCP", RDTSCP, kExtEdx, 27, kIntel)          \
  X(L"3DNOWEXT", _3DNOWEXT, kExtEdx, 30, kAmd)       \
  X(L"3DNOW", _3DNOW, kExtEdx, 31, kAmd)

namespace {

constexpr DWORD kExtBase = 0x80000000u;

std::array<DWORD, 4> Leaf(const CCPUID& cpuid, DWORD leaf) {
  CCPUID::Registers r = cpuid.Query(leaf);
  return {r.eax, r.ebx, r.ecx, r.edx};
}

// The 48 bytes of leaves 0x80000002-4 up to the first NUL.
std::string BrandBytes(const CCPUID& cpuid) {
  char buf[64] = {};
  for (DWORD i = 0; i < 3; ++i) std::memcpy(buf + 16 * i, Leaf(cpuid, kExtBase + 2 + i).data(), 16);
  return buf;
}

}  // namespace

CpuFeatureInfo::CpuFeatureInfo() {
  CCPUID cpuid;
  nIds_ = static_cast<int>(cpuid.Query(0).eax);
  for (int i = 0; i <= nIds_; ++i) data_.push_back(Leaf(cpuid, static_cast<DWORD>(i)));
  if (!data_.empty()) {
    char vendor[13] = {};
    std::memcpy(vendor, &data_[0][1], 4);
    std::memcpy(vendor + 4, &data_[0][3], 4);
    std::memcpy(vendor + 8, &data_[0][2], 4);
    vendor_ = vendor;
  }
  isIntel_ = vendor_ == "GenuineIntel";
  isAMD_ = !isIntel_ && vendor_ == "AuthenticAMD";
  if (nIds_ >= 1) regs_[kLeaf1Ecx] = data_[1][2], regs_[kLeaf1Edx] = data_[1][3];
  if (nIds_ >= 7) regs_[kLeaf7Ebx] = data_[7][1], regs_[kLeaf7Ecx] = data_[7][2];
  DWORD maxExt = cpuid.Query(kExtBase).eax;
  nExIds_ = static_cast<int>(maxExt);
  if (maxExt < kExtBase) return;
  for (DWORD i = kExtBase; i <= maxExt && i >= kExtBase; ++i) extdata_.push_back(Leaf(cpuid, i));
  if (maxExt >= kExtBase + 1) regs_[kExtEcx] = extdata_[1][2], regs_[kExtEdx] = extdata_[1][3];
  if (maxExt >= kExtBase + 4) brand_ = BrandBytes(cpuid);
}

const CpuFeatureInfo& CpuFeatureInfo::Instance() { return g_cpuFeatureInfo; }

bool CpuFeatureInfo::Has(Reg reg, int bit, Bound bound) const {
  if (bound == kIntel && !isIntel_) return false;
  if (bound == kAmd && !isAMD_) return false;
  return (regs_[reg] >> bit) & 1u;
}

void CpuFeatureInfo::Names(std::map<std::wstring, bool>& out) const {
  out.clear();
#define QX_NAME(name, query, reg, bit, bound) out[name] = Has(reg, bit, bound);
  QX_CPU_FEATURES(QX_NAME)
#undef QX_NAME
}

#define QX_QUERY(name, query, reg, bit, bound) \
  bool CpuFeatureInfo::query() { return Instance().Has(reg, bit, bound); }
QX_CPU_FEATURES(QX_QUERY)
#undef QX_QUERY

int GetCpuFeatureNames(std::map<std::wstring, bool>& features) {
  CpuFeatureInfo::Instance().Names(features);
  return 0;
}

std::string GetCpuBrandName() {
  CCPUID cpuid;
  if (cpuid.Query(kExtBase).eax < kExtBase + 4) return "Unknown";
  std::string brand = BrandBytes(cpuid);
  static const char* const kNoise[] = {"(R)",
                                       "(TM)",
                                       "(tm)",
                                       "CPU",
                                       "Dual-Core Processor",
                                       "Triple-Core Processor",
                                       "Quad-Core Processor",
                                       "Six-Core Processor",
                                       "Eight-Core Processor",
                                       "64-Core Processor",
                                       "32-Core Processor",
                                       "24-Core Processor",
                                       "16-Core Processor",
                                       "12-Core Processor",
                                       "8-Core Processor",
                                       "6-Core Processor"};
  for (const char* noise : kNoise) Utility::ReplaceAll(brand, noise, "");
  for (int pass = 0; pass < 10; ++pass) Utility::ReplaceAll(brand, "  ", " ");
  size_t at = brand.rfind('@');
  if (at != std::string::npos) brand.erase(at);
  return TrimStringA(brand);
}

namespace {

bool Has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// The decimal digits of a text read as one number. A number past 32 bits counts as the largest:
// its size alone settles every comparison the rule makes.
struct Digits {
  bool any = false;
  size_t count = 0;
  uint64_t value = 0;
};

Digits DigitsOf(const std::string& text) {
  Digits d;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    d.any = true;
    ++d.count;
    d.value = std::min<uint64_t>(d.value * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
  }
  return d;
}

Digits DigitsAfter(const std::string& text, char mark) { return DigitsOf(text.substr(text.find(mark) + 1)); }

bool AmdOldEnough(const std::string& text) {
  if (!Has(text, "AMD")) return true;
  size_t ryzen = text.find("RYZEN");
  if (ryzen != std::string::npos) {
    for (size_t i = ryzen + 6; i < text.size(); ++i)
      if (text[i] >= '0' && text[i] <= '9') return text[i] == '1';
    return false;
  }
  for (const char* old : {"FX", "A4", "A6", "A8", "A10", "A12", "ATHLON"})
    if (Has(text, old)) return true;
  return false;
}

bool PentiumOldEnough(const std::string& text) {
  if (Has(text, "G")) {
    Digits d = DigitsAfter(text, 'G');
    if (!d.any) return true;
    return !((d.value >= 4560 && d.value <= 4620) || d.value >= 4900);
  }
  if (!Has(text, "N")) return true;
  Digits d = DigitsAfter(text, 'N');
  return !d.any || d.value < 3000;
}

}  // namespace

bool GetCpuGeneration(std::string brand) {
  for (char& c : brand)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  bool intel = Has(brand, "INTEL"), pentium = Has(brand, "PENTIUM"), celeron = Has(brand, "CELERON");
  bool xeon = Has(brand, "XEON");
  if (!intel && !pentium && !celeron && !xeon) return AmdOldEnough(brand);
  if (Has(brand, "CORE I") && Has(brand, "-")) {
    Digits d = DigitsAfter(brand, '-');
    return !d.any || d.count < 3 || d.value / 1000 <= 6;
  }
  if (xeon) return !Has(brand, "V6");
  if (pentium || celeron) return PentiumOldEnough(brand);
  return true;
}
