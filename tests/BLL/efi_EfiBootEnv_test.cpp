// The EFI helpers on firmware-variable fixtures of the machine: options, device paths, the volume scan.
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "efi/EfiBootEnv.h"
#include "efi_boot_support.h"
#include "qx/bcd.h"
#include "qx/disks.h"
#include "qx/faults.h"
#include "qx/machine.h"
#include "qx/testing.h"

namespace fs = std::filesystem;
using namespace efitest;

namespace {

const GUID kOther = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};

// Disk 0's EFI system partition: its volume path and partition id as the layer reports them.
struct SystemEsp {
  std::wstring volume;
  GUID id{};
  SystemEsp() {
    std::vector<EfiBootVolume> list = ListBootManagerVolumes();
    EXPECT_EQ(list.size(), 1u);
    if (list.empty()) return;
    volume = list[0].volumePath;
    id = list[0].partitionGuid;
  }
  std::wstring Store() const { return volume + L"EFI\\Microsoft\\Boot\\BCD"; }
};

std::string EspFolder() { return qx::bcd::SystemPartitionFolder(qx::machine::Root()); }

TEST(EfiBootEnv, DevicePathsGiveTheFirstGuidHardDriveNode) {
  const std::string guidNode = HardDriveNode(kOther, 2);
  std::string shortNode = guidNode.substr(0, 40);
  shortNode[2] = 40;  // a hard-drive node too short to hold its signature type
  std::string overlong = guidNode;
  overlong[2] = 43;  // claims one byte more than the path holds
  std::string tiny = guidNode;
  tiny[2] = 3;
  const struct {
    const char* what;
    std::string path;
    bool found;
  } rows[] = {
      {"a GUID node", guidNode + EndNode(), true},
      {"after a file node", FileNode(u"\\x.efi") + guidNode + EndNode(), true},
      {"without an end node", guidNode, true},
      {"an MBR signature", HardDriveNode(kOther, 1) + EndNode(), false},
      {"after the end node", EndNode() + guidNode, false},
      {"a node too short for a signature", shortNode + guidNode, true},
      {"a node longer than the path", overlong, false},
      {"a node length below its header", tiny + guidNode, false},
      {"a header alone", std::string("\x04\x01", 2), false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // An exact-size copy: the sanitizer sees any read past it.
    std::vector<BYTE> bytes(r.path.begin(), r.path.end());
    GUID out{};
    EXPECT_EQ(DevicePathToPartition(bytes.data(), bytes.size(), &out), r.found);
    EXPECT_TRUE(SameGuid(out, r.found ? kOther : GUID{}));
  }
  GUID out{};
  EXPECT_FALSE(DevicePathToPartition(nullptr, 42, &out));
  EXPECT_FALSE(DevicePathToPartition(reinterpret_cast<const BYTE*>(guidNode.data()), 42, nullptr));
}

TEST(EfiBootEnv, ANewUefiMachineFindsTheStoreOfTheOptionThatStartedIt) {
  qx::test::TempMachine machine;
  SystemEsp esp;
  ASSERT_FALSE(esp.volume.empty());
  EXPECT_TRUE(IsUefiBoot());
  EXPECT_EQ(ReadBootCurrent(), std::optional<uint16_t>(1));
  std::optional<EfiBootOption> option = ReadBootOption();
  ASSERT_TRUE(option);
  EXPECT_EQ(option->number, 1);
  EXPECT_EQ(option->description, L"Windows Boot Manager");
  EXPECT_TRUE(option->partitionFound);
  EXPECT_TRUE(SameGuid(option->partitionGuid, esp.id));
  EXPECT_EQ(FindEfiSystemPartition(), esp.Store());
}

// The ESP has no letter: its store path starts with the volume path; with a letter the root
// path follows it, the store path does not.
TEST(EfiBootEnv, TheEspIsFoundWithOrWithoutALetter) {
  qx::test::TempMachine machine;
  std::vector<EfiBootVolume> list = ListBootManagerVolumes();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].driveLetter, L'\0');
  EXPECT_EQ(list[0].rootPath, list[0].volumePath);
  EXPECT_EQ(list[0].volumePath.rfind(L"\\\\?\\Volume{", 0), 0u);
  EXPECT_EQ(list[0].volumePath.back(), L'\\');
  EXPECT_TRUE(list[0].hasStore);
  EXPECT_EQ(list[0].storePath, list[0].volumePath + L"EFI\\Microsoft\\Boot\\BCD");

  std::string error;
  ASSERT_TRUE(qx::disks::SetLetter(machine.Root(), 0, 1, 'S', &error)) << error;
  list = ListBootManagerVolumes();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].driveLetter, L'S');
  EXPECT_EQ(list[0].rootPath, L"S:\\");
  EXPECT_EQ(list[0].storePath, list[0].volumePath + L"EFI\\Microsoft\\Boot\\BCD");
}

// Options that name no partition, a partition of no volume, or cannot be read leave the scan to decide.
TEST(EfiBootEnv, OptionsThatNameNoStoreVolumeFallBackToTheScan) {
  qx::test::TempMachine machine;
  SystemEsp esp;
  const std::string mbrNode = HardDriveNode(kOther, 1) + EndNode();
  std::string cut = HardDriveNode(esp.id, 2);
  cut.resize(30);  // the node says 42 bytes, the variable ends first
  std::string cutOption = qx::efivars::LoadOption(u"Cut", cut);
  cutOption[4] = 42;  // the list's stored length as if the node were whole
  const struct {
    const char* what;
    std::string option;  // Boot0001's data
    bool option_;        // an option is read
    std::wstring description;
    bool partition = false;  // it names a GUID partition
  } rows[] = {
      {"an MBR-signature node", qx::efivars::LoadOption(u"Disk", mbrNode), true, L"Disk"},
      {"a node cut by the variable's end", cutOption, true, L"Cut"},
      {"a GUID node of no volume", qx::efivars::LoadOption(u"Gone", HardDriveNode(kOther, 2) + EndNode()), true,
       L"Gone", true},
      {"a description without its end", std::string("\x01\0\0\0\0\0A\0B\0", 10), true, L"AB"},
      {"the header alone", std::string(6, '\0'), true, L""},
      {"5 bytes", std::string(5, '\0'), false, L""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SetVariable("Boot0001", r.option);
    std::optional<EfiBootOption> option = ReadBootOption();
    ASSERT_EQ(option.has_value(), r.option_);
    if (option) {
      EXPECT_EQ(option->description, r.description);
      EXPECT_EQ(option->partitionFound, r.partition);
    }
    EXPECT_EQ(FindEfiSystemPartition(), esp.Store());
  }
}

TEST(EfiBootEnv, AnOptionPointingAtAVolumeWithoutAStoreFindsNone) {
  qx::test::TempMachine machine;
  SystemEsp esp;
  fs::remove(EspFolder() + "/EFI/Microsoft/Boot/BCD");
  std::vector<EfiBootVolume> list = ListBootManagerVolumes();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].hasStore);
  EXPECT_EQ(list[0].storePath, L"");
  EXPECT_EQ(FindEfiSystemPartition(), std::nullopt);
  // A folder where the boot manager should be is no boot manager.
  fs::remove(EspFolder() + "/EFI/Microsoft/Boot/bootmgfw.efi");
  fs::create_directories(EspFolder() + "/EFI/Microsoft/Boot/bootmgfw.efi");
  fs::create_directories(EspFolder() + "/EFI/Microsoft/Boot/BCD");
  EXPECT_TRUE(ListBootManagerVolumes().empty());
}

// Where the privilege cannot be enabled no variable is read, and the scan still finds the store.
TEST(EfiBootEnv, WithoutThePrivilegeTheScanDecides) {
  qx::test::TempMachine machine;
  SystemEsp esp;
  qx::faults::Add({{"call", "AdjustTokenPrivileges"}, {"error", ERROR_ACCESS_DENIED}});
  EXPECT_FALSE(EnablePrivilege());
  EXPECT_TRUE(IsUefiBoot());  // Windows 10 answers from GetFirmwareType
  EXPECT_EQ(ReadBootCurrent(), std::nullopt);
  EXPECT_FALSE(ReadBootOption().has_value());
  EXPECT_EQ(FindEfiSystemPartition(), esp.Store());
  qx::faults::Clear();
}

// An unelevated token holds no such privilege, and Windows opens it no volume either.
TEST(EfiBootEnv, AnUnelevatedTokenFindsNoStore) {
  qx::test::TempMachine machine(qx::machine::Json{{"user", {{"elevated", false}}}});
  EXPECT_FALSE(EnablePrivilege());
  EXPECT_TRUE(IsUefiBoot());
  EXPECT_EQ(ReadBootCurrent(), std::nullopt);
  EXPECT_FALSE(ReadBootOption().has_value());
  EXPECT_TRUE(ListBootManagerVolumes().empty());
  EXPECT_EQ(FindEfiSystemPartition(), std::nullopt);
}

TEST(EfiBootEnv, WithoutGetFirmwareTypeBootCurrentDecides) {
  const struct {
    const char* what;
    const char* firmware;
    bool elevated;
    bool uefi;
  } rows[] = {
      {"Windows 7 on BIOS", "bios", true, false},
      {"Windows 7 on UEFI", "uefi", true, true},
      {"Windows 7 on UEFI, unelevated", "uefi", false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(qx::machine::Json{{"firmware", r.firmware},
                                                    {"windows", {{"major", 6}, {"minor", 1}, {"build", 7601}}},
                                                    {"user", {{"elevated", r.elevated}}}});
    ASSERT_EQ(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFirmwareType"), nullptr);
    EXPECT_EQ(IsUefiBoot(), r.uefi);
    BYTE value[16];
    if (r.elevated && !r.uefi) {
      EXPECT_EQ(ReadEfiGlobalVariable(L"BootCurrent", value, sizeof value), 0u);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
      EXPECT_FALSE(ReadBootOption().has_value());
    }
  }
}

// A BIOS machine's disk 0 is MBR: a boot manager on its system partition is not listed.
TEST(EfiBootEnv, VolumesOnMbrDisksAreNeverListed) {
  qx::test::TempMachine machine(qx::machine::Json{{"firmware", "bios"}});
  fs::remove(machine.Root() + "/disks/disks.json");
  std::string error;
  ASSERT_TRUE(qx::machine::Init(machine.Root(), std::nullopt, std::nullopt, &error)) << error;
  const std::string boot = EspFolder() + "/EFI/Microsoft/Boot";
  fs::create_directories(boot);
  std::ofstream(boot + "/bootmgfw.efi") << "x";
  std::ofstream(boot + "/BCD") << "x";
  EXPECT_TRUE(ListBootManagerVolumes().empty());
  EXPECT_EQ(FindEfiSystemPartition(), std::nullopt);
}

}  // namespace
