// One line through the log facade (wide format, UTF-8 file, written through at once) against the
// same line through a bare spdlog rotating logger that also flushes every line.
//   build/bin/log_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "bench_main.h"
#include "QXLog.h"
#include "qx/testing.h"

namespace {

void BM_FacadeLine(benchmark::State& state) {
  std::wstring text = L"下载任务 progress";
  int i = 0;
  for (auto _ : state) QXLOG_INFO(L"{} {}", text, ++i);
}
BENCHMARK(BM_FacadeLine);

void BM_BareSpdlogLine(benchmark::State& state) {
  static auto logger = [] {
    auto made =
        spdlog::rotating_logger_mt("bare", qx::machine::HostPath("drives/C/bare/QXLog.log"), 52428800, 10, false);
    made->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%d %H:%M:%S.%e][%l][%s:%#] %v",
                                                                    spdlog::pattern_time_type::local, "\r\n"));
    made->set_level(spdlog::level::trace);
    made->flush_on(spdlog::level::trace);
    return made;
  }();
  std::string text = "下载任务 progress";
  int i = 0;
  for (auto _ : state)
    logger->log(spdlog::source_loc{__FILE__, __LINE__, __FUNCTION__}, spdlog::level::info, "{} {}", text, ++i);
}
BENCHMARK(BM_BareSpdlogLine);

}  // namespace

int main(int argc, char** argv) {
  if (!qx::bench::ReadFlags(&argc, argv, "One line through the log facade against a bare spdlog rotating logger."))
    return 2;
  qx::test::TempMachine machine;
  QXLogInit::CLogMgr::Instance()->SetLogFolder(L"C:\\facade", QXLogInit::kLogId);
  if (!QXLogInit::CLogMgr::Instance()->InitLogger(2, L"QXLog.log", QXLogInit::kLogId)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
