// qx-console: the Linux form of the debug console's window. It shows what it is sent and runs
// none of it: the title and then every line of its standard input, read in the machine's ANSI
// code page, are appended as UTF-8 lines to the machine's out/console.log.
//   qx-console [--title TITLE]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "qx/machine.h"
#include "qx/utf8.h"

namespace {

const char kUsage[] = "usage: qx-console [--title TITLE]\n";

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string AnsiToUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return qx::utf8::Encode(wide);
}

// One shown line: a line ends in LF, CR LF or the end of the input.
bool Show(int fd, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return WriteAll(fd, AnsiToUtf8(line) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string title;
  bool hasTitle = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i == 1 && (arg == "--help" || arg == "-h")) {
      std::printf(
          "%sAppends the title and each line of its input to the machine's out/console.log; runs none "
          "of them.\n",
          kUsage);
      std::fflush(stdout);
      ExitProcess(0);
    }
    if (arg == "--title" && i + 1 < argc) {
      title = argv[++i];
      hasTitle = true;
    } else {
      std::fputs(kUsage, stderr);
      ExitProcess(2);
    }
  }
  std::string folder = qx::machine::HostPath("out");
  mkdir(folder.c_str(), 0755);
  int fd = open((folder + "/console.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) ExitProcess(1);
  if (hasTitle && !WriteAll(fd, "title: " + title + "\n")) ExitProcess(1);

  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      if (!Show(fd, std::string_view(pending).substr(start, end - start))) ExitProcess(1);
    pending.erase(0, start);
  }
  if (!pending.empty() && !Show(fd, pending)) ExitProcess(1);
  close(fd);
  ExitProcess(0);
}
