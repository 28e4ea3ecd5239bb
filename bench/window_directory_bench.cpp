// Windows across processes: a SendMessageW round trip to `qxdev ui window-host` against a one-record
// SEQPACKET ping-pong with a child process (at most 3x), and CreateWindowExW plus DestroyWindow
// against a row inserted and deleted in a WAL SQLite file in the directory's folder (at most 2x).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "qx/machine.h"
#include "qx/testing.h"
#include "qxdev_child.h"

namespace {

void CrossProcessSend(benchmark::State& state) {
  qx::test::TempMachine machine;
  qx::test::QxdevChild host({"ui", "window-host", "QxBenchHost", "Bench"});
  unsigned long h = 0;
  for (const std::string& line : host.LinesUntil("ready")) std::sscanf(line.c_str(), "hwnd=%lx", &h);
  const HWND window = reinterpret_cast<HWND>(h);
  // The host prints a line per message: read them, or its pipe fills and it stops answering.
  std::thread drain([&host] {
    while (!host.Line().empty()) {
    }
  });
  WPARAM n = 0;
  for (auto _ : state) n = static_cast<WPARAM>(SendMessageW(window, WM_APP + 1, n, 1));
  benchmark::DoNotOptimize(n);
  host.Kill();
  drain.join();
}
BENCHMARK(CrossProcessSend);

void SeqpacketPingPong(benchmark::State& state) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) return state.SkipWithError("socketpair");
  const pid_t pid = fork();
  if (pid == 0) {
    close(pair[0]);
    char record[64];
    ssize_t n;
    while ((n = recv(pair[1], record, sizeof record, 0)) > 0)
      if (send(pair[1], record, static_cast<size_t>(n), 0) != n) break;
    _exit(0);
  }
  close(pair[1]);
  char record[40] = {};
  for (auto _ : state) {
    if (send(pair[0], record, sizeof record, 0) != sizeof record || recv(pair[0], record, sizeof record, 0) <= 0)
      state.SkipWithError("socket");
  }
  close(pair[0]);
  waitpid(pid, nullptr, 0);
}
BENCHMARK(SeqpacketPingPong);

void CreateAndDestroyWindow(benchmark::State& state) {
  qx::test::TempMachine machine;
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QxBenchMade";
  RegisterClassW(&wc);
  for (auto _ : state) {
    HWND h = CreateWindowExW(0, L"QxBenchMade", L"made", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(h);
  }
}
BENCHMARK(CreateAndDestroyWindow);

void SqliteInsertAndDelete(benchmark::State& state) {
  qx::test::TempMachine machine;
  const std::string path = qx::machine::HostPath("windows/bench.db");
  mkdir(qx::machine::HostPath("windows").c_str(), 0755);
  sqlite3* db = nullptr;
  // The host file itself, as the directory opens it (not through the layer's drives).
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix") != SQLITE_OK)
    return state.SkipWithError("sqlite");
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, pid INTEGER, class TEXT)", nullptr, nullptr, nullptr);
  int64_t id = 0;
  for (auto _ : state) {
    const std::string insert = "INSERT INTO t VALUES(" + std::to_string(++id) + ", 1, 'made')";
    const std::string remove = "DELETE FROM t WHERE id = " + std::to_string(id);
    sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, remove.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
}
BENCHMARK(SqliteInsertAndDelete);

}  // namespace

int main(int argc, char** argv) {
  return qx::bench::RunAll(argc, argv,
                           "A SendMessageW round trip to another process's window against a SEQPACKET ping-pong, and a "
                           "window made and destroyed against a SQLite row.");
}
