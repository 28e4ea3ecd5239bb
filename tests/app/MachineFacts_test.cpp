// The environment test's machine facts over pinned machines.
#include "MachineFacts.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <filesystem>

#include "qx/faults.h"
#include "qx/testing.h"

namespace {

using qx::machine::Json;

TEST(MachineFacts, ProcessorArchitectureCoresAndClock) {
  struct Row {
    const char* what;
    const char* arch;
    bool x64;
  } rows[] = {{"x64", "amd64", true}, {"ARM64", "arm64", false}, {"32-bit", "x86", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(
        Json{{"windows", {{"arch", r.arch}}}, {"processor", {{"cores", 6}, {"logical", 12}, {"mhz", 3400}}}});
    bool x64 = !r.x64;
    int cores = 2;  // added to
    DWORD mhz = 0;
    GetCpuInfo(x64, cores, mhz);
    EXPECT_EQ(x64, r.x64);
    EXPECT_EQ(cores, 8);
    EXPECT_EQ(mhz, 3400u);
  }
}

TEST(MachineFacts, MemoryInGibAndTheDriveInWholeGib) {
  qx::test::TempMachine machine(Json::parse(R"({"memory": {"total": 8482979840},
      "drives": {"D": {"size": 274770001510}, "E": {"type": "removable", "size": 68719476736}}})"));
  for (const char* letter : {"D", "E"}) std::filesystem::create_directories(machine.Path("drives/") + letter);
  EXPECT_DOUBLE_EQ(GetTotalMemoryGB(), 8482979840.0 / 1073741824.0);
  EXPECT_EQ(GetDiskSizeGB('D'), 255u) << "255.9 GiB";
  EXPECT_EQ(GetDiskSizeGB('E'), 0u) << "not a fixed drive";
  EXPECT_EQ(GetDiskSizeGB('Q'), 0u);
}

TEST(MachineFacts, Arm64OnlyWhereTheCallExists) {
  struct Row {
    const char* what;
    const char* arch;
    unsigned major, build;
    bool arm64;
  } rows[] = {{"ARM64", "arm64", 10, 19045, true},
              {"x64", "amd64", 10, 19045, false},
              {"Windows 7 has no IsWow64Process2", "arm64", 6, 7601, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(Json{{"windows", {{"arch", r.arch}, {"major", r.major}, {"build", r.build}}}});
    EXPECT_EQ(GetWow64Machine(), r.arm64);
  }
}

TEST(MachineFacts, AppleByManufacturerOrModelCaseSensitive) {
  struct Row {
    const char* what;
    Json rows;
    bool apple;
  } rows[] = {
      {"the manufacturer", Json::parse(R"([{"Manufacturer": "Apple Inc.", "Model": "PC"}])"), true},
      {"a lower-case manufacturer", Json::parse(R"([{"Manufacturer": "apple inc.", "Model": "PC"}])"), false},
      {"the model", Json::parse(R"([{"Manufacturer": "X", "Model": "MacBookPro16,1"}])"), true},
      {"a lower-case model", Json::parse(R"([{"Manufacturer": "X", "Model": "mac"}])"), false},
      {"a later row", Json::parse(R"([{"Manufacturer": "X"}, {"Model": "Macmini9,1"}])"), true},
      {"no rows", Json::array(), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(Json{{"wmi", {{"Win32_ComputerSystem", r.rows}}}});
    EXPECT_EQ(IsAppleMachine(), r.apple);
  }
  qx::test::TempMachine machine(Json{{"apple", true}});
  EXPECT_TRUE(IsAppleMachine()) << "the description's Apple computer";
  qx::faults::Add({{"call", "ConnectServer"}, {"error", 2147944122}});
  EXPECT_FALSE(IsAppleMachine());
  qx::faults::Clear();
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_FALSE(IsAppleMachine()) << "a single-threaded apartment cannot enter the multithreaded one";
  CoUninitialize();
}

}  // namespace
