// 200 MB from cat: read through a command channel, and straight from a Linux pipe.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_main.h"
#include "CommandInteraction.h"
#include "qx/testing.h"

namespace {

constexpr size_t kBytes = 200u << 20;

std::string DataFile() {
  static const std::string path = [] {
    std::string p = std::filesystem::temp_directory_path() / "qx-channel-bench.bin";
    std::ofstream out(p, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
    for (size_t n = 0; n < kBytes; n += block.size()) out.write(block.data(), block.size());
    return p;
  }();
  return path;
}

void ThroughChannel(benchmark::State& state) {
  qx::test::TempMachine machine;
  std::filesystem::copy_file("/bin/cat", machine.Path("drives/C/Windows/System32/cat"),
                             std::filesystem::copy_options::overwrite_existing);
  std::wstring line = L"cat " + std::filesystem::path(DataFile()).wstring();
  for (auto _ : state) {
    command_interaction::CommandInteractor ci;
    auto* ch = ci.RunW(line);
    size_t total = 0;
    while (!ch->HasExited()) {
      ch->WaitForOutput(INFINITE);
      total += ch->ReadOutput().size();
    }
    total += ch->ReadOutput().size();
    if (total != kBytes) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void PlainPipe(benchmark::State& state) {
  std::string file = DataFile();
  for (auto _ : state) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) state.SkipWithError("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    char* argv[] = {const_cast<char*>("cat"), file.data(), nullptr};
    pid_t pid;
    posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::vector<char> buf(4096);  // the channel's read size
    size_t total = 0;
    for (ssize_t n; (n = read(fds[0], buf.data(), buf.size())) > 0;) total += static_cast<size_t>(n);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    if (total != kBytes) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

BENCHMARK(ThroughChannel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainPipe)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return qx::bench::RunAll(argc, argv, "200 MB from cat, read through a command channel against a plain Linux pipe.");
}
