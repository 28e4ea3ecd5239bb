// One round trip to another thread: a cross-thread SendMessageW served by GetMessageW, against a
// ping-pong over two Linux pipes.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "bench_main.h"
#include "qx/testing.h"

namespace {

LRESULT CALLBACK Echo(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_APP) return static_cast<LRESULT>(w + 1);
  return DefWindowProcW(h, m, w, l);
}

void CrossThreadSend(benchmark::State& state) {
  qx::test::TempMachine machine;
  std::atomic<HWND> window{nullptr};
  std::thread receiver([&] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Echo;
    wc.lpszClassName = L"QxBenchEcho";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, L"QxBenchEcho", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    DestroyWindow(window);
  });
  while (!window) std::this_thread::yield();
  WPARAM n = 0;
  for (auto _ : state) n = static_cast<WPARAM>(SendMessageW(window, WM_APP, n, 0));
  benchmark::DoNotOptimize(n);
  PostMessageW(window, WM_QUIT, 0, 0);
  receiver.join();
}
BENCHMARK(CrossThreadSend);

void PipePingPong(benchmark::State& state) {
  int there[2], back[2];
  if (pipe(there) != 0 || pipe(back) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  std::thread echo([&] {
    unsigned char b;
    while (read(there[0], &b, 1) == 1) {
      ++b;
      if (write(back[1], &b, 1) != 1) break;
    }
  });
  unsigned char b = 0;
  for (auto _ : state) {
    if (write(there[1], &b, 1) != 1 || read(back[0], &b, 1) != 1) state.SkipWithError("pipe");
  }
  close(there[1]);
  echo.join();
  close(there[0]), close(back[0]), close(back[1]);
}
BENCHMARK(PipePingPong);

}  // namespace

int main(int argc, char** argv) {
  return qx::bench::RunAll(argc, argv,
                           "A cross-thread SendMessageW round trip against a ping-pong over two Linux pipes.");
}
