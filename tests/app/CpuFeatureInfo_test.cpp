#include "CpuFeatureInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "qx/testing.h"

namespace {

using qx::machine::Json;

// A processor pinned leaf by leaf: the vendor in leaf 0, the brand in 0x80000002-4.
struct Cpu {
  std::string vendor = "GenuineIntel";
  uint32_t maxLeaf = 7;
  uint32_t maxExt = 0x80000008;
  std::string brand;
  uint32_t leaf1Ecx = 0, leaf1Edx = 0, leaf7Ebx = 0, leaf7Ecx = 0, extEcx = 0, extEdx = 0;

  Json Pins() const {
    uint32_t v[3] = {};
    std::memcpy(v, vendor.data(), std::min<size_t>(vendor.size(), 12));
    Json leaves = {{"0x0", {maxLeaf, v[0], v[2], v[1]}},
                   {"0x1", {0, 0, leaf1Ecx, leaf1Edx}},
                   {"0x7", {0, leaf7Ebx, leaf7Ecx, 0}},
                   {"0x80000000", {maxExt, 0, 0, 0}},
                   {"0x80000001", {0, 0, extEcx, extEdx}}};
    uint32_t b[12] = {};
    std::memcpy(b, brand.data(), std::min<size_t>(brand.size(), 48));
    for (int i = 0; i < 3; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "0x%x", 0x80000002 + i);
      leaves[key] = {b[4 * i], b[4 * i + 1], b[4 * i + 2], b[4 * i + 3]};
    }
    return {{"processor", {{"cpuid", leaves}}}};
  }
};

std::map<std::wstring, bool> NamesOf(const Cpu& cpu) {
  qx::test::TempMachine m(cpu.Pins());
  std::map<std::wstring, bool> names;
  CpuFeatureInfo().Names(names);
  return names;
}

std::set<std::wstring> Supported(const Cpu& cpu) {
  std::set<std::wstring> out;
  for (auto& [name, on] : NamesOf(cpu))
    if (on) out.insert(name);
  return out;
}

TEST(CpuFeatureInfo, VendorBoundFeaturesNeedTheirVendorAndOnlyThey) {
  Cpu all;
  all.leaf1Ecx = all.leaf1Edx = all.leaf7Ebx = all.leaf7Ecx = all.extEcx = all.extEdx = 0xFFFFFFFFu;
  const std::set<std::wstring> intelOnly = {L"HLE", L"RTM", L"LZCNT", L"SYSCALL", L"RDTSCP"};
  const std::set<std::wstring> amdOnly = {L"ABM", L"SSE4a", L"XOP", L"TBM", L"MMXEXT", L"3DNOWEXT", L"3DNOW"};
  struct Case {
    const char* what;
    const char* vendor;
    size_t count;
    const std::set<std::wstring>* off;
  } cases[] = {{"Intel", "GenuineIntel", 44, &amdOnly},
               {"AMD", "AuthenticAMD", 46, &intelOnly},
               {"other vendor", "HygonGenuine", 39, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cpu cpu = all;
    cpu.vendor = c.vendor;
    auto names = NamesOf(cpu);
    EXPECT_EQ(names.size(), 51u);
    std::set<std::wstring> on = Supported(cpu);
    EXPECT_EQ(on.size(), c.count);
    for (auto& name : intelOnly) EXPECT_EQ(on.count(name), c.off == &amdOnly ? 1u : 0u) << name;
    for (auto& name : amdOnly) EXPECT_EQ(on.count(name), c.off == &intelOnly ? 1u : 0u) << name;
  }
}

TEST(CpuFeatureInfo, LzcntAndAbmReadOneBitByVendor) {
  Cpu cpu;
  cpu.extEcx = 1u << 5;
  EXPECT_EQ(Supported(cpu), (std::set<std::wstring>{L"LZCNT"}));
  cpu.vendor = "AuthenticAMD";
  EXPECT_EQ(Supported(cpu), (std::set<std::wstring>{L"ABM"}));
}

TEST(CpuFeatureInfo, LeavesAboveTheHighestReportedOneReadAsZero) {
  Cpu cpu;
  cpu.leaf1Ecx = 1u << 20;
  cpu.leaf7Ebx = 1u << 5;
  cpu.extEcx = 1u;
  cpu.brand = "Intel(R) Core(TM) i7-6700K CPU @ 4.00GHz";
  EXPECT_EQ(Supported(cpu), (std::set<std::wstring>{L"SSE4.2", L"AVX2", L"LAHF"}));
  cpu.maxLeaf = 6;
  EXPECT_EQ(Supported(cpu), (std::set<std::wstring>{L"SSE4.2", L"LAHF"}));
  cpu.maxLeaf = 0;
  cpu.maxExt = 0x80000000;
  EXPECT_TRUE(Supported(cpu).empty());
  cpu.maxExt = 0x7FFFFFFF;  // below the extended range: no extended leaf read
  EXPECT_TRUE(Supported(cpu).empty());
}

TEST(CpuFeatureInfo, BrandIsStoredOnlyWithAllThreeBrandLeaves) {
  Cpu cpu;
  cpu.brand = "Intel(R) Core(TM) i7-6700K CPU @ 4.00GHz";
  {
    qx::test::TempMachine m(cpu.Pins());
    CpuFeatureInfo info;
    EXPECT_EQ(info.Vendor(), "GenuineIntel");
    EXPECT_EQ(info.Brand(), cpu.brand);
    EXPECT_EQ(GetCpuBrandName(), "Intel Core i7-6700K");
  }
  cpu.maxExt = 0x80000003;
  qx::test::TempMachine m(cpu.Pins());
  EXPECT_EQ(CpuFeatureInfo().Brand(), "");
  EXPECT_EQ(GetCpuBrandName(), "Unknown");
}

TEST(GetCpuBrandName, DropsMarksCoreWordsBlanksAndTheClock) {
  struct Case {
    const char* what;
    const char* brand;
    const char* name;
  } cases[] = {
      {"Intel", "Intel(R) Core(TM) i7-6700K CPU @ 4.00GHz", "Intel Core i7-6700K"},
      {"AMD core count", "AMD Ryzen 7 3700X 8-Core Processor", "AMD Ryzen 7 3700X"},
      {"no @ keeps its end", "  Intel(R) Xeon(R) Gold 6130  ", "Intel Xeon Gold 6130"},
      {"two @ cut at the last", "A @ B @ 3.0GHz", "A @ B"},
      {"lower-case tm", "Intel(tm) Atom(tm) N270", "Intel Atom N270"},
      {"a run of blanks", "AMD        Athlon", "AMD Athlon"},
      {"48 bytes, no NUL", "123456789012345678901234567890123456789012345678",
       "123456789012345678901234567890123456789012345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cpu cpu;
    cpu.brand = c.brand;
    qx::test::TempMachine m(cpu.Pins());
    EXPECT_EQ(GetCpuBrandName(), c.name);
  }
}

TEST(GetCpuGeneration, DecidesWindows7AgeFromTheCleanedBrand) {
  struct Case {
    const char* brand;
    bool old;
  } cases[] = {
      {"Intel Core i7-6700K", true},
      {"Intel Core i5-7400", false},
      {"12th Gen Intel Core i7-12700K", false},
      {"Intel Pentium G4560", false},
      {"Intel Pentium G4620", false},
      {"Intel Pentium G4621", true},
      {"Intel Pentium Gold G5400", false},
      {"Intel Celeron G3930", true},
      {"Intel Celeron N4100", false},
      {"Intel Celeron N2840", true},
      {"Intel Xeon E3-1230 V6", false},
      {"Intel Xeon E3-1230 v5", true},
      {"AMD FX-8350", true},
      {"AMD Ryzen 5 1600", false},
      {"AMD Ryzen 7 1700", false},
      {"AMD Ryzen 1", true},
      {"AMD Ryzen", false},
      {"AMD EPYC 7551", false},
      {"AMD Athlon II X2 250", true},
      {"VIA Nano", true},
      {"Unknown", true},
      {"Intel Core i7-920", true},
      {"Intel Core i3-", true},
      {"Intel Core i7-12", true},
      {"Intel Core i7-123456789012", false},
      {"Intel Core i7", true},
      {"intel core i5-7400", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brand);
    EXPECT_EQ(GetCpuGeneration(c.brand), c.old);
  }
}

// The live record against the kernel's own reading of the same bits.
TEST(CpuFeatureInfo, LiveFeaturesMatchTheKernelsFlags) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, flags;
  while (std::getline(cpuinfo, line))
    if (line.rfind("flags", 0) == 0) {
      flags = " " + line.substr(line.find(':') + 1) + " ";
      break;
    }
  if (flags.empty()) GTEST_SKIP() << "no x86 flags in /proc/cpuinfo";
  std::map<std::wstring, bool> names;
  EXPECT_EQ(GetCpuFeatureNames(names), 0);
  const std::pair<const wchar_t*, const char*> pairs[] = {
      {L"SSE3", "pni"}, {L"SSSE3", "ssse3"}, {L"SSE4.1", "sse4_1"}, {L"SSE4.2", "sse4_2"}, {L"POPCNT", "popcnt"},
      {L"AES", "aes"},  {L"AVX", "avx"},     {L"AVX2", "avx2"},     {L"BMI1", "bmi1"},     {L"BMI2", "bmi2"},
      {L"FMA", "fma"},  {L"MOVBE", "movbe"}, {L"RDRAND", "rdrand"}, {L"ADX", "adx"},       {L"SHA", "sha_ni"}};
  for (auto& [name, flag] : pairs) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(names.at(name), flags.find(std::string(" ") + flag + " ") != std::string::npos);
  }
  EXPECT_EQ(CpuFeatureInfo::SSE42(), names.at(L"SSE4.2"));
}

}  // namespace
