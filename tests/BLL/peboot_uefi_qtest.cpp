// A stick the preparation dialog laid out, with the USB PE package's UEFI loader on its PE partition,
// booted in qemu under OVMF: the firmware starts EFI\BOOT\BOOTX64.EFI.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "boot_support.h"
#include "disk_support.h"
#include "manual_clock.h"
#include "qx/testing.h"
#include "run_tool.h"
#include "test_paths.h"

using namespace boottest;
using namespace disktest;

namespace {

constexpr uint64_t kPeStart = 128;        // sectors: where the preparation puts the PE partition
constexpr uint64_t kPeSectors = 1024002;  // its 500 MiB rounded up to whole tracks
const char kLoaderText[] = "QXReNew PE UEFI";

// The loader copied onto the PE partition by mtools, where the USB PE package puts it (the maker's
// server tests check that make-data.sh's packages carry these bytes; making the whole server data here
// would cost more than the boots).
void PutLoaderOntoPe(uint32_t n) {
  std::string pe = ImagePath(n) + "@@" + std::to_string(kPeStart * 512);
  const std::vector<std::string> env = {"MTOOLS_SKIP_CHECK=1"};
  auto made = qx::test::RunProgram("/usr/bin/mmd", {"-i", pe, "::/EFI", "::/EFI/BOOT"}, env);
  EXPECT_EQ(made.exitCode, 0) << made.err;
  auto copied =
      qx::test::RunProgram("/usr/bin/mcopy", {"-i", pe, qx::test::BinDir() + "/efi/BOOTX64.EFI", "::/EFI/BOOT/"}, env);
  EXPECT_EQ(copied.exitCode, 0) << copied.err;
}

// Partition 1 turned into NTFS of type 0x07, its files gone: a file system the firmware cannot read.
void MakePeNtfs(uint32_t n) {
  std::string ntfs = qx::machine::Root() + "/ntfs.img";
  std::ofstream(ntfs).close();
  std::filesystem::resize_file(ntfs, kPeSectors * 512);
  Host("/usr/sbin/mkntfs", {"-F", "-Q", "-q", "-s", "512", "-p", std::to_string(kPeStart), ntfs});
  Host("/usr/bin/dd", {"if=" + ntfs, "of=" + ImagePath(n), "bs=64K", "seek=1", "conv=notrunc,sparse", "status=none"});
  Host("/usr/sbin/sfdisk", {"-q", "--part-type", ImagePath(n), "1", "7"});
}

TEST(UefiBoot, APreparedStickStartsThePeLoaderAndAnNtfsPePartitionDoesNot) {
  qx::test::TempMachine machine(qx::test::FastClock());
  uint32_t n = PreparedStick();
  PutLoaderOntoPe(n);
  ASSERT_FALSE(HasFailure());

  const struct {
    const char* what;
    std::function<void(uint32_t)> change;
    int exitCode;
  } cases[] = {
      {"the prepared stick", [](uint32_t) {}, 0},
      {"its PE partition NTFS", MakePeNtfs, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(n);
    auto console =
        qx::test::RunTool("qemu-screen", {"--uefi", ImagePath(n), "--wait", kLoaderText, "--timeout", "300"});
    EXPECT_EQ(console.exitCode, c.exitCode) << console.out << console.err;
    EXPECT_EQ(console.out.find(kLoaderText) != std::string::npos, c.exitCode == 0) << console.out;
  }
}

}  // namespace
