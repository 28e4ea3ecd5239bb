// Utility::GetFileMD5 of 1 GiB against md5sum, and the path resolver against a bare stat.
//   build/bin/files_bench [--benchmark_filter=...]
// The last line gives GetFileMD5's time as a multiple of md5sum's (the goal: at most 1.3).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <windows.h>

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "bench_main.h"
#include "FileUtility.h"
#include "qx/files.h"
#include "qx/testing.h"
#include "timing_reporter.h"

extern char** environ;

namespace {

qx::test::TempMachine* g_machine = nullptr;
const char kBigFile[] = "drives/C/data/one-gib.bin";

void MakeBigFile() {
  std::ofstream out(g_machine->Path(kBigFile), std::ios::binary);
  std::vector<uint64_t> block(1 << 17);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 1024; ++i) {  // 1 MiB at a time
    for (auto& v : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      v = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

void BM_Md5sum(benchmark::State& state) {
  std::string path = g_machine->Path(kBigFile);
  char* argv[] = {const_cast<char*>("md5sum"), path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, "md5sum", &actions, nullptr, argv, environ) != 0) state.SkipWithError("no md5sum");
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetBytesProcessed(state.iterations() * (int64_t{1} << 30));
}
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GetFileMD5(benchmark::State& state) {
  std::string digest;
  for (auto _ : state)
    if (!Utility::GetFileMD5(L"C:\\data\\one-gib.bin", digest, nullptr)) state.SkipWithError("GetFileMD5 failed");
  state.SetBytesProcessed(state.iterations() * (int64_t{1} << 30));
}
BENCHMARK(BM_GetFileMD5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HostStat(benchmark::State& state) {
  std::string path = g_machine->Path("drives/C/Windows/System32/drivers/etc/hosts");
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(::stat(path.c_str(), &st));
}
BENCHMARK(BM_HostStat);

void BM_Resolve(benchmark::State& state) {
  qx::files::Target t;
  for (auto _ : state) benchmark::DoNotOptimize(qx::files::Resolve(L"C:\\Windows\\System32\\drivers\\etc\\hosts", &t));
}
BENCHMARK(BM_Resolve);

void BM_ResolveOtherCase(benchmark::State& state) {
  qx::files::Target t;
  for (auto _ : state) benchmark::DoNotOptimize(qx::files::Resolve(L"c:/WINDOWS/system32/Drivers/ETC/HOSTS", &t));
}
BENCHMARK(BM_ResolveOtherCase);

void BM_GetFileAttributes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetFileAttributesW(L"C:\\Windows\\System32\\drivers\\etc\\hosts"));
}
BENCHMARK(BM_GetFileAttributes);

}  // namespace

int main(int argc, char** argv) {
  if (!qx::bench::ReadFlags(&argc, argv,
                            "Utility::GetFileMD5 of 1 GiB against md5sum, and the path resolver against a bare stat."))
    return 2;
  qx::test::TempMachine machine;
  g_machine = &machine;
  std::filesystem::create_directories(machine.Path("drives/C/data"));
  std::filesystem::create_directories(machine.Path("drives/C/Windows/System32/drivers/etc"));
  std::ofstream(machine.Path("drives/C/Windows/System32/drivers/etc/hosts")) << "127.0.0.1 localhost\n";
  MakeBigFile();
  qx::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto md5sum = reporter.seconds.find("BM_Md5sum/iterations:3/real_time");
  auto ours = reporter.seconds.find("BM_GetFileMD5/iterations:3/real_time");
  if (md5sum != reporter.seconds.end() && ours != reporter.seconds.end())
    std::printf("GetFileMD5 / md5sum = %.2f\n", ours->second / md5sum->second);
  benchmark::Shutdown();
  return 0;
}
