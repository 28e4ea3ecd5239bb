// qx-desktop: the shell's desktop stand-in. A top-level "Progman" window holding the desktop view
// "SHELLDLL_DefView" (with --workerw: a "WorkerW" window holds the view, as after a wallpaper
// change), made after --after MS clock milliseconds; prints "desktop ready" once they exist and
// serves their messages until it is killed.
//   qx-desktop [--workerw] [--after MS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kUsage[] = "usage: qx-desktop [--workerw] [--after MS]\n";

struct Options {
  bool workerw = false;
  unsigned long afterMs = 0;
};

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--workerw") {
      options->workerw = true;
    } else if (arg == "--after" && i + 1 < argc) {
      char* end = nullptr;
      options->afterMs = std::strtoul(argv[++i], &end, 10);
      if (!end || *end) return false;
    } else {
      return false;
    }
  }
  return true;
}

HWND Make(const wchar_t* cls, DWORD style, HWND parent) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = cls;
  RegisterClassW(&wc);
  return CreateWindowExW(0, cls, L"", style, 0, 0, 800, 600, parent, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("%sMakes the shell's desktop windows and serves them until it is killed.\n", kUsage);
    return 0;
  }
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (options.afterMs) Sleep(static_cast<DWORD>(options.afterMs));
  HWND progman = Make(L"Progman", WS_POPUP | WS_VISIBLE, nullptr);
  HWND holder = options.workerw ? Make(L"WorkerW", WS_POPUP | WS_VISIBLE, nullptr) : progman;
  if (!progman || !holder || !Make(L"SHELLDLL_DefView", WS_CHILD | WS_VISIBLE, holder)) {
    std::fprintf(stderr, "qx-desktop: the desktop windows could not be made\n");
    return 1;
  }
  std::printf("desktop ready\n");
  std::fflush(stdout);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}
