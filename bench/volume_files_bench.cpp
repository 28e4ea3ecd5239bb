// Files on a FAT32 volume inside a disk image, through the file calls, against mtools on the
// same kind of image in the same run: a 512 MiB file and 2,000 small files copied in, then read
// back out.
//   build/bin/volume_files_bench [--benchmark_filter=...]
// The last lines give mcopy's time over ours for each pair (the goal: at least 1.0).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_main.h"
#include "qx/disks.h"
#include "qx/machine.h"
#include "qx/testing.h"
#include "timing_reporter.h"

extern char** environ;

namespace {

constexpr uint64_t kMiB = 1024 * 1024, kVolumeMiB = 1024;
constexpr int kSmallFiles = 2000;
const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"};

qx::test::TempMachine* g_machine = nullptr;
uint32_t g_ours = 0, g_theirs = 0;  // disk numbers: E: for the file calls, the other for mtools

// Runs a host program (no shell) with `input` on its standard input and its output dropped.
bool Run(const std::string& program, const std::vector<std::string>& args, const std::string& input = "") {
  std::string inputPath = g_machine->Path("bench-input");
  std::ofstream(inputPath, std::ios::binary) << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> store{program};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env(kMtoolsEnv);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) std::fprintf(stderr, "%s failed (%d)\n", program.c_str(), status);
  return status == 0;
}

std::string Image(uint32_t disk) { return g_machine->Path("disks/disk" + std::to_string(disk) + ".img"); }
std::string Mtools(uint32_t disk) { return Image(disk) + "@@1M"; }

// A fresh FAT32 file system on the disk's one partition; the file calls notice the raw change.
bool Format(uint32_t disk) {
  return Run("/usr/sbin/mkfs.fat", {"-F", "32", "--offset", "2048", Image(disk), std::to_string(kVolumeMiB * 1024)});
}

uint32_t AddStick() {
  qx::disks::NewDisk spec;
  spec.size = (kVolumeMiB + 2) * kMiB;
  spec.removable = true;
  spec.bus = "usb";
  uint32_t n = 0;
  std::string error;
  if (!qx::disks::AddDisk(qx::machine::Root(), spec, &n, &error)) std::fprintf(stderr, "%s\n", error.c_str());
  Run("/usr/sbin/sfdisk", {"-q", Image(n)}, "start=2048, size=" + std::to_string(kVolumeMiB * 2048) + ", type=c\n");
  Format(n);
  if (!qx::disks::Rescan(qx::machine::Root(), n, &error)) std::fprintf(stderr, "%s\n", error.c_str());
  return n;
}

void WriteRandom(const std::string& path, uint64_t size, uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<uint64_t> block(1 << 17);
  uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  for (uint64_t done = 0; done < size; done += block.size() * 8) {
    for (auto& v : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      v = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<uint64_t>(size - done, block.size() * 8)));
  }
}

// 1 to 16 KiB each, as a boot folder's files are.
uint64_t SmallSize(int i) { return 1024 + static_cast<uint64_t>(i * 37 % 16) * 1024 - static_cast<uint64_t>(i % 7); }

std::wstring SmallName(const wchar_t* folder, int i) { return folder + std::to_wstring(i) + L".bin"; }

void MakeInputs() {
  std::filesystem::create_directories(g_machine->Path("drives/C/small"));
  std::filesystem::create_directories(g_machine->Path("drives/C/back"));
  WriteRandom(g_machine->Path("drives/C/big.bin"), 512 * kMiB, 1);
  for (int i = 0; i < kSmallFiles; ++i)
    WriteRandom(g_machine->Path("drives/C/small/" + std::to_string(i) + ".bin"), SmallSize(i),
                static_cast<uint64_t>(i));
}

// ---- writing ----

void BM_CopyBigIn(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Format(g_ours);
    state.ResumeTiming();
    if (!CopyFileW(L"C:\\big.bin", L"E:\\big.bin", FALSE)) state.SkipWithError("CopyFileW failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(512 * kMiB));
}
BENCHMARK(BM_CopyBigIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_McopyBigIn(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Format(g_theirs);
    state.ResumeTiming();
    if (!Run("/usr/bin/mcopy", {"-i", Mtools(g_theirs), g_machine->Path("drives/C/big.bin"), "::/big.bin"}))
      state.SkipWithError("mcopy failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(512 * kMiB));
}
BENCHMARK(BM_McopyBigIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CopySmallIn(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Format(g_ours);
    state.ResumeTiming();
    if (!CreateDirectoryW(L"E:\\small", nullptr)) state.SkipWithError("CreateDirectoryW failed");
    for (int i = 0; i < kSmallFiles; ++i)
      if (!CopyFileW(SmallName(L"C:\\small\\", i).c_str(), SmallName(L"E:\\small\\", i).c_str(), FALSE))
        state.SkipWithError("CopyFileW failed");
  }
}
BENCHMARK(BM_CopySmallIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_McopySmallIn(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Format(g_theirs);
    state.ResumeTiming();
    if (!Run("/usr/bin/mcopy", {"-s", "-i", Mtools(g_theirs), g_machine->Path("drives/C/small"), "::/"}))
      state.SkipWithError("mcopy failed");
  }
}
BENCHMARK(BM_McopySmallIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- reading back (after the writing benchmarks above) ----

void BM_CopyBigOut(benchmark::State& state) {
  if (GetFileAttributesW(L"E:\\big.bin") == INVALID_FILE_ATTRIBUTES &&
      !CopyFileW(L"C:\\big.bin", L"E:\\big.bin", FALSE))
    state.SkipWithError("CopyFileW failed");
  for (auto _ : state)
    if (!CopyFileW(L"E:\\big.bin", L"C:\\back\\big.bin", FALSE)) state.SkipWithError("CopyFileW failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(512 * kMiB));
}
BENCHMARK(BM_CopyBigOut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_McopyBigOut(benchmark::State& state) {
  std::string out = g_machine->Path("drives/C/back/big.mcopy");
  Run("/usr/bin/mcopy", {"-o", "-i", Mtools(g_theirs), g_machine->Path("drives/C/big.bin"), "::/big.bin"});
  for (auto _ : state)
    if (!Run("/usr/bin/mcopy", {"-o", "-i", Mtools(g_theirs), "::/big.bin", out})) state.SkipWithError("mcopy failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(512 * kMiB));
}
BENCHMARK(BM_McopyBigOut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CopySmallOut(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < kSmallFiles; ++i)
      if (!CopyFileW(SmallName(L"E:\\small\\", i).c_str(), SmallName(L"C:\\back\\", i).c_str(), FALSE))
        state.SkipWithError("CopyFileW failed");
}
BENCHMARK(BM_CopySmallOut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_McopySmallOut(benchmark::State& state) {
  std::string out = g_machine->Path("drives/C/back/mcopy");
  std::filesystem::create_directories(out);
  for (auto _ : state)
    if (!Run("/usr/bin/mcopy", {"-s", "-o", "-i", Mtools(g_theirs), "::/small", out}))
      state.SkipWithError("mcopy failed");
}
BENCHMARK(BM_McopySmallOut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (!qx::bench::ReadFlags(
          &argc, argv,
          "A 512 MiB file and 2,000 small files copied onto and off a FAT32 volume in an image, against mtools."))
    return 2;
  qx::test::TempMachine machine;
  g_machine = &machine;
  g_ours = AddStick();
  g_theirs = AddStick();
  std::string error;
  if (!qx::disks::SetLetter(qx::machine::Root(), g_ours, 1, 'E', &error)) std::fprintf(stderr, "%s\n", error.c_str());
  MakeInputs();
  qx::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* pair : {"BigIn", "SmallIn", "BigOut", "SmallOut"}) {
    auto ours = reporter.seconds.find(std::string("BM_Copy") + pair + "/iterations:3/real_time");
    auto theirs = reporter.seconds.find(std::string("BM_Mcopy") + pair + "/iterations:3/real_time");
    if (ours != reporter.seconds.end() && theirs != reporter.seconds.end())
      std::printf("%-8s mcopy / file calls = %.2f\n", pair, theirs->second / ours->second);
  }
  benchmark::Shutdown();
  return 0;
}
