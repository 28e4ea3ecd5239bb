// The EFI helpers over more than one disk: partitions laid out by sgdisk and sfdisk, file systems
// made by mkfs.fat and filled by mtools, the machine's own ESP checked against sgdisk.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_support.h"
#include "efi/EfiBootEnv.h"
#include "efi_boot_support.h"
#include "qx/disks.h"
#include "qx/machine.h"
#include "qx/testing.h"
#include "run_tool.h"
#include "sizes.h"

using namespace efitest;
using qx::test::kMiB;
using qx::test::RunProgram;

namespace {

const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"};
// The second disk's partition, and its id as sgdisk writes it.
const GUID kSecond = {0x5E5E5E5E, 0x1234, 0x4567, {0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67}};
const char kSecondText[] = "5E5E5E5E-1234-4567-89AB-CDEF01234567";

std::string SgdiskGuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return text;
}

void RunOk(const std::string& program, const std::vector<std::string>& args, const std::string& input = "") {
  auto r = RunProgram(program, args, kMtoolsEnv, input);
  EXPECT_EQ(r.exitCode, 0) << program << ": " << r.err;
}

// A second disk with one 32 MiB FAT16 partition at 1 MiB: an ESP on GPT, or type 0xEF on MBR;
// the boot manager on it, and a store when asked. Its volume path.
std::wstring BootDisk(bool gpt, bool store) {
  uint32_t n = disktest::AddDisk(40 * kMiB, 512, false, "sata");
  const std::string image = disktest::ImagePath(n);
  if (gpt)
    RunOk("/usr/sbin/sgdisk",
          {"-o", "-n", "1:2048:+32M", "-t", "1:ef00", "-u", std::string("1:") + kSecondText, image});
  else
    RunOk("/usr/sbin/sfdisk", {"-q", image}, "label: dos\nstart=2048, size=65536, type=ef\n");
  RunOk("/usr/sbin/mkfs.fat", {"--offset", "2048", "-F", "16", image, "32768"});
  const std::string fat = image + "@@1M";
  RunOk("/usr/bin/mmd", {"-i", fat, "::/EFI", "::/EFI/Microsoft", "::/EFI/Microsoft/Boot"});
  const std::string file = qx::machine::Root() + "/payload";
  std::ofstream(file) << "boot";
  RunOk("/usr/bin/mcopy", {"-i", fat, file, "::/EFI/Microsoft/Boot/bootmgfw.efi"});
  if (store) RunOk("/usr/bin/mcopy", {"-i", fat, file, "::/EFI/Microsoft/Boot/BCD"});
  std::string error;
  EXPECT_TRUE(qx::disks::Rescan(qx::machine::Root(), n, &error)) << error;
  auto volumes = disktest::Disks().Find(n)->volumes;
  EXPECT_EQ(volumes.size(), 1u);
  return volumes.empty() ? L""
                         : L"\\\\?\\Volume" + std::wstring(volumes[0].guid.begin(), volumes[0].guid.end()) + L"\\";
}

std::wstring StoreOf(const std::wstring& volume) { return volume + L"EFI\\Microsoft\\Boot\\BCD"; }

TEST(EfiBootEnvDisks, TheSeededOptionNamesTheEspThatSgdiskReads) {
  qx::test::TempMachine machine;
  std::optional<EfiBootOption> option = ReadBootOption();
  ASSERT_TRUE(option && option->partitionFound);
  auto info = RunProgram("/usr/sbin/sgdisk", {"-i", "1", disktest::ImagePath(0)});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("EFI system partition"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Partition unique GUID: " + SgdiskGuidText(option->partitionGuid)), std::string::npos)
      << info.out;
}

// The option decides among volumes that all have a store; one without a store gives way to the
// first that has one.
TEST(EfiBootEnvDisks, TheCurrentOptionChoosesAmongBootManagerVolumes) {
  const struct {
    const char* what;
    bool secondHasStore;
    bool pointsAtSecond;
    bool secondChosen;
  } rows[] = {
      {"the option names the second disk", true, true, true},
      {"the option names disk 0", true, false, false},
      {"the option names a volume without a store", false, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine;
    std::vector<EfiBootVolume> before = ListBootManagerVolumes();
    ASSERT_EQ(before.size(), 1u);
    const std::wstring second = BootDisk(true, r.secondHasStore);
    std::vector<EfiBootVolume> list = ListBootManagerVolumes();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].volumePath, second);
    EXPECT_TRUE(SameGuid(list[1].partitionGuid, kSecond));
    EXPECT_EQ(list[1].hasStore, r.secondHasStore);
    if (r.pointsAtSecond) StartedFrom(2, HardDriveNode(kSecond, 2) + FileNode(u"\\EFI\\x.efi") + EndNode());
    EXPECT_EQ(FindEfiSystemPartition(), r.secondChosen ? StoreOf(second) : before[0].storePath);
  }
}

TEST(EfiBootEnvDisks, AnMbrDiskWithTheBootManagerIsPassedOver) {
  qx::test::TempMachine machine;
  std::vector<EfiBootVolume> before = ListBootManagerVolumes();
  ASSERT_EQ(before.size(), 1u);
  const std::wstring mbr = BootDisk(false, true);
  ASSERT_FALSE(mbr.empty());
  EXPECT_TRUE(HasBootManager(mbr));
  std::vector<EfiBootVolume> list = ListBootManagerVolumes();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].volumePath, before[0].volumePath);
  // Not even an option that names it by the MBR signature brings it in.
  StartedFrom(3, HardDriveNode(kSecond, 1) + EndNode());
  EXPECT_EQ(FindEfiSystemPartition(), before[0].storePath);
}

}  // namespace
