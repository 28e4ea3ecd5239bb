// The start of every Google Benchmark program: the library reads its flags before the program makes
// its machine, servers or folders, so --help ends the program with nothing made. The library ends
// the process itself after the help, with exit(0), which would skip the destructors of whatever
// main had made before it.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace qx::bench {

// `about`: what the program measures, printed under the usage line. -h is the library's --help
// (it knows only the long form). False, with the library's line on stderr, for an argument the
// library does not know: main exits 2.
inline bool ReadFlags(int* argc, char** argv, const char* about) {
  static const char* program;
  static const char* text;
  const char* slash = std::strrchr(argv[0], '/');
  program = slash ? slash + 1 : argv[0];
  text = about;
  static char help[] = "--help";
  for (int i = 1; i < *argc; ++i)
    if (std::string_view(argv[i]) == "-h") argv[i] = help;
  benchmark::Initialize(argc, argv, [] {
    std::printf("usage: %s [--benchmark_filter=REGEX] [OPTION]...\n%s\nGoogle Benchmark's options:\n", program, text);
    benchmark::PrintDefaultHelp();
  });
  return !benchmark::ReportUnrecognizedArguments(*argc, argv);
}

// main of a program whose benchmarks make all they need themselves.
inline int RunAll(int argc, char** argv, const char* about) {
  if (!ReadFlags(&argc, argv, about)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace qx::bench
