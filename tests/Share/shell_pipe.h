// Runs a shell command line of host programs (base64, sqlite3, python3, build/bin tools) with
// the given bytes on its standard input; answers what it wrote on standard output.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace qx::test {

inline std::string ShellPipe(const std::string& command, const std::string& input = {}, int* exitCode = nullptr) {
  char name[] = "/tmp/qxpipe-XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  std::ofstream(name, std::ios::binary) << input;
  FILE* p = popen(("(" + command + ") < " + name).c_str(), "r");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::remove(name);
  return out;
}

// A shell word: the text between single quotes.
inline std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace qx::test
