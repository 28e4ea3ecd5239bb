// FormatLargeFat32 on a 64 GiB sparse disk against mkfs.fat on the same image (512- and
// 4,096-byte sectors), and EraseSectors with the extra MiB against dd writing the same sectors.
//   build/bin/format_bench
// Runs are taken in turns (five each), the volume punched back to holes before each; the medians
// and ratios are printed (goals: FAT32 at most 1.0x mkfs.fat, erase at most 1.0x dd).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "drive/access.h"
#include "drive/format.h"
#include "qx/disks.h"
#include "qx/machine.h"
#include "qx/testing.h"

extern char** environ;

namespace {

constexpr uint64_t kDisk = 64ull << 30, kStart = 1 << 20;
constexpr int kRounds = 5;

// A host program, its output dropped, its input from a file when one is named.
bool Run(std::vector<std::string> args, const std::string& input = "") {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  pid_t pid = 0;
  int e = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (e == 0) waitpid(pid, &status, 0);
  return e == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Punch(const std::string& image, uint64_t offset, uint64_t length) {
  int fd = open(image.c_str(), O_RDWR);
  if (fd < 0 || fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                          static_cast<off_t>(length)) != 0)
    std::fprintf(stderr, "format_bench: cannot punch %s\n", image.c_str());
  if (fd >= 0) close(fd);
}

double Seconds(const std::function<void()>& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A disk of one partition from 1 MiB to the end; its number.
uint32_t OnePartitionDisk(uint32_t sectorSize, std::string* image) {
  qx::disks::NewDisk spec;
  spec.size = kDisk;
  spec.sectorSize = sectorSize;
  spec.removable = true;
  spec.bus = "usb";
  uint32_t n = 0;
  std::string error;
  if (!qx::disks::AddDisk(qx::machine::Root(), spec, &n, &error)) std::fprintf(stderr, "%s\n", error.c_str());
  *image = qx::machine::Root() + "/disks/disk" + std::to_string(n) + ".img";
  const uint64_t start = kStart / sectorSize, sectors = (kDisk - kStart) / sectorSize - 2048;
  std::string table = "start=" + std::to_string(start) + ",size=" + std::to_string(sectors) + ",type=c\n";
  std::string script = qx::machine::Root() + "/table.txt";
  FILE* f = std::fopen(script.c_str(), "w");
  std::fputs(table.c_str(), f);
  std::fclose(f);
  if (!Run({"/usr/sbin/sfdisk", "-q", "--no-reread", *image}, script))
    std::fprintf(stderr, "format_bench: sfdisk failed\n");
  qx::disks::Rescan(qx::machine::Root(), n, &error);
  return n;
}

void CompareFat32(uint32_t sectorSize) {
  std::string image;
  uint32_t n = OnePartitionDisk(sectorSize, &image);
  const uint64_t length = (kDisk - kStart) - 2048ull * sectorSize;
  std::vector<double> ours, theirs;
  for (int round = 0; round < kRounds; ++round) {
    Punch(image, kStart, length);
    ours.push_back(Seconds([&] {
      if (!FormatLargeFat32(0x80 + n, kStart, 32768, "FAT32", "")) std::fprintf(stderr, "FormatLargeFat32 failed\n");
    }));
    Punch(image, kStart, length);
    theirs.push_back(Seconds([&] {
      Run({"/usr/sbin/mkfs.fat", "-F", "32", "-S", std::to_string(sectorSize), "-s", std::to_string(32768 / sectorSize),
           "--offset", std::to_string(kStart / sectorSize), image, std::to_string(length / 1024)});
    }));
  }
  std::printf("FAT32 %u-byte sectors: FormatLargeFat32 %.4f s, mkfs.fat %.4f s, ratio %.2fx\n", sectorSize,
              Median(ours), Median(theirs), Median(ours) / Median(theirs));
}

void CompareErase() {
  std::string image;
  uint32_t n = OnePartitionDisk(512, &image);
  std::vector<double> ours, theirs;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(Seconds([&] {
      HandleGuard drive(OpenPhysicalDrive(0x80 + n, true, true, false));
      EraseSectors(drive.get(), 0xFFFFFFFF, static_cast<int64_t>(kDisk), 512, true);
    }));
    theirs.push_back(Seconds([&] {
      Run({"/usr/bin/dd", "if=/dev/zero", "of=" + image, "bs=512", "count=2176", "conv=notrunc", "status=none"});
      Run({"/usr/bin/dd", "if=/dev/zero", "of=" + image, "bs=512", "count=128",
           "seek=" + std::to_string(kDisk / 512 - 128), "conv=notrunc", "status=none"});
    }));
  }
  std::printf("Erase: EraseSectors %.4f s, dd %.4f s, ratio %.2fx\n", Median(ours), Median(theirs),
              Median(ours) / Median(theirs));
}

}  // namespace

int main(int argc, char** argv) {
  const char kUsage[] = "usage: format_bench\n";
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf(
        "%sFormatLargeFat32 against mkfs.fat on a 64 GiB sparse disk (512- and 4,096-byte sectors), and "
        "EraseSectors against dd; medians of five runs taken in turns.\n",
        kUsage);
    return 0;
  }
  if (argc > 1) return std::fputs(kUsage, stderr), 2;
  qx::test::TempMachine machine;
  CompareFat32(512);
  CompareFat32(4096);
  CompareErase();
  return 0;
}
