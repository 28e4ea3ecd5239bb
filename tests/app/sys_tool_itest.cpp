// qxdev sys in child processes: the process-wide facts are read once, so each machine gets a
// process of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "qx/testing.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

using qx::machine::Json;

std::map<std::string, std::string> Sys(const qx::test::TempMachine& m, const std::string& what) {
  auto r = qx::test::RunTool("qxdev", {"sys", what}, {"QX_MACHINE=" + m.Root()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) lines[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return lines;
}

TEST(SysTool, WindowsNamesFromVersionBuildAndProductType) {
  struct Case {
    const char* what;
    Json windows;
    const char* name;
  } cases[] = {
      {"build 22000", {{"major", 10}, {"build", 22000}}, "Microsoft Windows 11"},
      {"build 19045", {{"major", 10}, {"build", 19045}}, "Microsoft Windows 10"},
      {"server 2022",
       {{"major", 10}, {"build", 20348}, {"product_type", "server"}},
       "Microsoft Windows Server 2016 Technical Preview"},
      {"6.1", {{"major", 6}, {"minor", 1}, {"build", 7601}}, "Microsoft Windows 7"},
      {"5.2 x64 workstation",
       {{"major", 5}, {"minor", 2}, {"build", 3790}, {"arch", "amd64"}},
       "Microsoft Windows XP Professional x64 Edition"},
      {"5.2 server R2",
       {{"major", 5}, {"minor", 2}, {"build", 3790}, {"product_type", "server"}, {"server_r2", true}},
       "Microsoft Windows Server 2003 R2"},
      {"6.4", {{"major", 6}, {"minor", 4}, {"build", 9841}}, "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine m(Json{{"windows", c.windows}});
    EXPECT_EQ(Sys(m, "os")["name"], c.name);
  }
}

TEST(SysTool, OsFactsOfAFreshMachine) {
  qx::test::TempMachine m;
  auto os = Sys(m, "os");
  EXPECT_EQ(os["build"], "19045");
  EXPECT_EQ(os["current"], "19045");
  EXPECT_EQ(os["caption"], " Windows 10 Pro");
  EXPECT_EQ(os["bits"], "64");
  EXPECT_EQ(os["programdata"], "C:\\ProgramData\\");
}

TEST(SysTool, SystemDiskStyleFollowsTheFirmwareAndBitLockerTheDrive) {
  struct Case {
    const char* what;
    Json desc;
    const char *style, *gpt, *bitlocker;
  } cases[] = {
      {"UEFI", {{"firmware", "uefi"}}, "GPT", "1", "0"},
      {"BIOS", {{"firmware", "bios"}}, "MBR", "0", "0"},
      {"BitLocker on C:", {{"drives", {{"C", {{"bitlocker", true}}}}}}, "GPT", "1", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The system disk is laid out when the machine is made, so the description comes first.
    qx::test::TempMachine scratch;
    const std::string root = scratch.Path("made");
    std::filesystem::create_directories(root);
    std::ofstream(root + "/machine.json") << c.desc.dump();
    auto init = qx::test::RunTool("qxmachine", {"init", root}, {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    auto r = qx::test::RunTool("qxdev", {"sys", "os"}, {"QX_MACHINE=" + root});
    EXPECT_NE(r.out.find("style=" + std::string(c.style) + "\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("gpt=" + std::string(c.gpt) + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("bitlocker=" + std::string(c.bitlocker) + "\n"), std::string::npos);
  }
}

TEST(SysTool, BuildNumberFallsBackThroughTheCurrentVersionValues) {
  qx::test::TempMachine m(Json{{"windows", {{"build", 7601}, {"major", 6}, {"minor", 1}}}});
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                          KEY_SET_VALUE | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  auto set = [&](const wchar_t* name, const std::wstring& text) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  };
  set(L"CurrentBuild", L"");
  set(L"CurrentBuildNumber", L"7600");
  auto os = Sys(m, "os");
  EXPECT_EQ(os["current"], "0");
  EXPECT_EQ(os["build"], "7600");
  set(L"CurrentBuildNumber", L"");
  set(L"BuildLabEx", L"7601.24545.amd64fre.win7sp1_ldr_escrow.200102-1707");
  EXPECT_EQ(Sys(m, "os")["build"], "7601");
  RegCloseKey(key);
}

TEST(SysTool, PinnedProcessorBrandAndAge) {
  struct Case {
    const char* brand;
    const char* shown;
    const char* win7;
  } cases[] = {{"Intel(R) Core(TM) i5-7400 CPU @ 3.00GHz", "Intel Core i5-7400", "false"},
               {"AMD Ryzen 7 3700X 8-Core Processor", "AMD Ryzen 7 3700X", "false"},
               {"Intel(R) Core(TM) i7-6700K CPU @ 4.00GHz", "Intel Core i7-6700K", "true"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brand);
    qx::test::TempMachine m;
    auto r = qx::test::RunTool(
        "qxmachine",
        {"cpuid", m.Root(), "--vendor", "GenuineIntel", "--brand", c.brand, "1=000906EA,00100800,0,BFEBFBFF"}, {});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto cpu = Sys(m, "cpu");
    EXPECT_EQ(cpu["brand"], c.shown);
    EXPECT_EQ(cpu["win7"], c.win7);
    EXPECT_EQ(cpu["cpuid"], "BFEBFBFF000906EA");
    EXPECT_EQ(cpu["SSE4.2"], "0");  // the pinned leaf 1 rules, whatever the host has
  }
}

TEST(SysTool, CpuidRefusesWhatCpuidCannotReturn) {
  qx::test::TempMachine m;
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"long vendor", {"--vendor", "GenuineIntelX", "--brand", "x"}},
      {"long brand", {"--vendor", "GenuineIntel", "--brand", std::string(49, 'b')}},
      {"three registers", {"--vendor", "GenuineIntel", "--brand", "x", "1=1,2,3"}},
      {"not hex", {"--vendor", "GenuineIntel", "--brand", "x", "--max-leaf", "zz"}},
      {"no brand", {"--vendor", "GenuineIntel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"cpuid", m.Root()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = qx::test::RunTool("qxmachine", args, {});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
  }
}

TEST(SysTool, WmiPrintsTheNamedPropertiesAndAFailedConnection) {
  qx::test::TempMachine m;
  auto r = qx::test::RunTool("qxdev", {"sys", "wmi", "SELECT Caption, BuildNumber FROM Win32_OperatingSystem"},
                             {"QX_MACHINE=" + m.Root()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Caption=Microsoft Windows 10 Pro\nBuildNumber=19045\n");
  m.Set("faults", Json::parse(R"([{"call": "ConnectServer", "error": 2147944122}])"));
  r = qx::test::RunTool("qxdev", {"sys", "wmi", "SELECT Caption FROM Win32_OperatingSystem"},
                        {"QX_MACHINE=" + m.Root()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ConnectServer failed: 0x800706BA\n");
}

TEST(SysTool, DevicesListTheBusAdaptersWithTheirIds) {
  qx::test::TempMachine m(Json::parse(R"({"devices": [
    {"instance_id": "PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043&REV_00\\3&1&0&FE", "class": "Net",
     "hardware_ids": ["PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043&REV_00", "PCI\\VEN_8086&DEV_15B8"]},
    {"instance_id": "ROOT\\NET\\0000", "class": "Net"}]})"));
  auto r = qx::test::RunTool("qxdev", {"sys", "devices"}, {"QX_MACHINE=" + m.Root()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "instance=PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043&REV_00\\3&1&0&FE\nclass=Net\n"
            "guid={4D36E972-E325-11CE-BFC1-08002BE10318}\n"
            "ids=PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043&REV_00;PCI\\VEN_8086&DEV_15B8\nname=\n");
}

std::string HardwareFixture(const std::string& name) {
  std::ifstream in(qx::test::SourceDir() + "/tests/fixtures/hardware_info/" + name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The dialog as the dashboard opens it: the golden of a pinned machine and its picture at 100 %;
// at 150 % the loading state left at once while the worker sleeps between connection attempts on
// a manual clock (the dialog goes once the worker is back); the failure of WMI out of reach (on a
// clock 50 times as fast, which runs the connection's retries through in a tenth of a second).
TEST(SysTool, HwInfoShowsThePinnedCardsOrTheFailureAndEndsWith8) {
  qx::test::TempMachine m(Json{{"wmi", Json::parse(HardwareFixture("pinned.json"))}});
  const std::string env = "QX_MACHINE=" + m.Root(), png = m.Path("out/hwinfo.png");
  std::string golden = HardwareFixture("pinned_lines.txt");
  golden.insert(golden.rfind("end 8"), "shot " + png + " 1020x670\n");
  auto r = qx::test::RunTool("qxdev", {"sys", "hwinfo", "--shot", png}, {env});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, golden);
  m.Set("monitors", Json::array({{{"width", 1920}, {"height", 1080}, {"dpi", 144}}}));
  m.Set("clock", Json{{"mode", "manual"}});
  m.Set("faults", Json::parse(R"([{"call": "ConnectServer", "nth": 1, "error": 2147500037}])"));
  r = qx::test::RunTool("qxdev", {"sys", "hwinfo", "--close", "--shot", png}, {env});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "shot " + png + " 1530x1005\nend 8\n");
  m.Set("clock", Json{{"mode", "scaled"}, {"factor", 50}});
  m.Set("faults", Json::parse(R"([{"call": "ConnectServer", "error": 2147500037}])"));
  r = qx::test::RunTool("qxdev", {"sys", "hwinfo"}, {env});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "status 加载硬件信息失败\nend 8\n");
}

}  // namespace
