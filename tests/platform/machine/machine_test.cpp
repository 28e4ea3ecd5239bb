#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "qx/disks.h"
#include "qx/machine.h"
#include "qx/testing.h"

namespace {

using qx::machine::Json;
using qx::machine::Snapshot;

// machine.json written by hand, past the checks of qxmachine set.
void WriteByHand(const qx::test::TempMachine& machine, const std::string& key, const Json& value) {
  Json desc = qx::machine::Defaults();
  Json* node = &desc;
  std::string rest = key;
  for (size_t dot; (dot = rest.find('.')) != std::string::npos; rest = rest.substr(dot + 1))
    node = &(*node)[rest.substr(0, dot)];
  (*node)[rest] = value;
  std::ofstream(machine.Path("machine.json")) << desc.dump(2);
}

TEST(MachineDescription, AValueTheRulesRefuseReadsAsItsDefaultAndIsReported) {
  const qx::machine::Description fresh;
  struct Case {
    const char* what;
    const char* key;
    Json value;
    std::function<bool(const Snapshot&)> holds;
  } cases[] = {
      {"elevation given as text", "user.elevated", "no", [](const Snapshot& s) { return s.user.elevated; }},
      {"an unknown clock mode", "clock.mode", "fast", [](const Snapshot& s) { return s.clock.mode == "real"; }},
      {"a serial number past 32 bits", "drives.D.serial", 4294967296ull,
       [](const Snapshot& s) { return !s.drives.at('D').serial; }},
      {"a negative build", "windows.build", -1,
       [&](const Snapshot& s) { return s.windows.build == fresh.windows.build; }},
      {"a kernel revision given as text", "windows.kernel32_revision", "3636",
       [](const Snapshot& s) { return !s.windows.kernel32Revision; }},
      {"a code page the layer cannot convert", "codepages.acp", 1,
       [&](const Snapshot& s) { return s.codepages.acp == fresh.codepages.acp && s.acp == fresh.codepages.acp; }},
      {"a system drive that is no letter", "system_drive", "CD",
       [](const Snapshot& s) { return s.systemDrive == 'C'; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine;
    WriteByHand(machine, c.key, c.value);
    testing::internal::CaptureStderr();
    qx::machine::Reload();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(c.holds(*qx::machine::Current()));
    EXPECT_NE(said.find(c.key), std::string::npos) << said;
  }
}

TEST(MachineDescription, MembersOfListsTakeTheirDefaultsOneByOne) {
  qx::test::TempMachine machine;
  WriteByHand(machine, "monitors", Json::parse(R"([{"width": "wide", "dpi": 120, "primary": true}, 5, {"x": 10}])"));
  testing::internal::CaptureStderr();
  qx::machine::Reload();
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("monitors[0].width"), std::string::npos) << said;
  EXPECT_NE(said.find("monitors[1]"), std::string::npos) << said;
  const auto& monitors = qx::machine::Current()->monitors;
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].width, qx::machine::Monitor().width);
  EXPECT_EQ(monitors[0].dpi, 120);
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[1].x, 10);
  EXPECT_FALSE(monitors[1].primary);
}

// An entry the rules refuse is reported and left out, not read half-way.
TEST(MachineDescription, AnEntryWithoutItsRequiredMemberIsLeftOutAndReported) {
  qx::test::TempMachine machine;
  WriteByHand(machine, "modules", Json::parse(R"([{"module": "x.dll", "missing": true}, {"name": 5, "missing": true},
                                                  {"name": "y.dll", "missing": "yes", "hide": ["F"]}])"));
  testing::internal::CaptureStderr();
  qx::machine::Reload();
  std::string said = testing::internal::GetCapturedStderr();
  for (const char* named : {"modules[0]", "modules[1].name", "modules[2].missing"})
    EXPECT_NE(said.find(named), std::string::npos) << named << ": " << said;
  const auto& modules = qx::machine::Current()->modules;
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].name, "y.dll");
  EXPECT_FALSE(modules[0].missing);
  EXPECT_EQ(modules[0].hide, std::vector<std::string>{"F"});
}

// The disks and the registry once disagreed on a user without the key.
TEST(MachineDescription, AUserWithoutAnElevatedKeyIsElevatedForDisksAndRegistryAlike) {
  qx::test::TempMachine machine;
  Json user = qx::machine::Defaults()["user"];
  user.erase("elevated");
  WriteByHand(machine, "user", user);
  qx::machine::Reload();
  EXPECT_TRUE(qx::machine::Current()->user.elevated);

  qx::disks::NewDisk spec;
  spec.size = 1 << 20;
  uint32_t n = 0;
  std::string error;
  ASSERT_TRUE(qx::disks::AddDisk(machine.Root(), spec, &n, &error)) << error;
  std::wstring drive = L"\\\\.\\PhysicalDrive" + std::to_wstring(n);
  HANDLE h =
      CreateFileW(drive.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QXTest", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(MachineDescription, AFreshMachineIsTheTypedDefaults) {
  qx::test::TempMachine machine;
  const qx::machine::Description fresh;
  auto snap = qx::machine::Current();
  EXPECT_EQ(snap->windows.productName, fresh.windows.productName);
  EXPECT_EQ(snap->user.sid, fresh.user.sid);
  EXPECT_EQ(snap->drives.size(), fresh.drives.size());
  ASSERT_EQ(snap->mounts.size(), 1u);
  EXPECT_EQ(snap->mounts[0].path, fresh.programFolder);
  // The file a fresh machine holds says the same.
  EXPECT_EQ(snap->desc["user"]["elevated"], fresh.user.elevated);
  EXPECT_EQ(snap->desc["windows"]["ubr"], fresh.windows.ubr);
}

// The program folder lies one level below the product's own folder, which a new machine has: what
// goes beside the program stays in the product's folder.
TEST(MachineDescription, TheProgramFolderIsOneLevelBelowTheProductsFolderAMachineIsMadeWith) {
  struct Row {
    const char* what;
    Json patch;
    const char* product;  // the folder made, null for none beyond the drives
  } rows[] = {
      {"the default", Json::object(), "drives/C/Program Files/QXReNewSystem"},
      {"the program mount's",
       {{"mounts", {{{"path", "D:\\Apps\\QX\\Program"}, {"target", "@program"}}}}},
       "drives/D/Apps/QX"},
      {"a program folder of the machine's own",
       {{"mounts", Json::array()}, {"program_folder", "D:\\Apps\\Q\\P"}},
       "drives/D/Apps/Q"},
      {"one at a drive's root", {{"mounts", Json::array()}, {"program_folder", "D:\\QX"}}, nullptr},
      {"one on a drive the machine lacks", {{"mounts", Json::array()}, {"program_folder", "Q:\\Apps\\QX"}}, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(r.patch);
    if (r.product) {
      EXPECT_TRUE(std::filesystem::is_directory(machine.Path(r.product)));
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(machine.Path("drives/D")));
      EXPECT_FALSE(std::filesystem::exists(machine.Path("drives/Q")));
    }
  }
  qx::test::TempMachine machine;
  EXPECT_EQ(qx::machine::Current()->programFolder, "C:\\Program Files\\QXReNewSystem\\bin");
  const DWORD product = GetFileAttributesW(L"C:\\Program Files\\QXReNewSystem");
  ASSERT_NE(product, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(product & FILE_ATTRIBUTE_DIRECTORY);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(L"C:\\Program Files\\QXReNewSystem\\b*", &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(found.cFileName), L"bin") << "the program folder shows in the product's";
  FindClose(find);
  EXPECT_TRUE(CreateDirectoryW(L"C:\\Program Files\\QXReNewSystem\\x64", nullptr)) << GetLastError();
  EXPECT_TRUE(std::filesystem::is_directory(machine.Path("drives/C/Program Files/QXReNewSystem/x64")));
}

}  // namespace
