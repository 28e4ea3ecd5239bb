// The Microsoft C runtime's command-line rules.
#include <string>

#include "qx/process.h"

namespace qx::process {
namespace {

bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> argv;
  size_t i = 0;
  const size_t n = line.size();

  // argv[0]: quotes toggle and vanish, backslashes are plain characters.
  std::wstring first;
  bool quoted = false;
  for (; i < n && (quoted || !Blank(line[i])); ++i) {
    if (line[i] == L'"')
      quoted = !quoted;
    else
      first.push_back(line[i]);
  }
  argv.push_back(std::move(first));

  for (;;) {
    while (i < n && Blank(line[i])) ++i;
    if (i >= n) break;
    std::wstring arg;
    quoted = false;
    while (i < n && (quoted || !Blank(line[i]))) {
      size_t slashes = 0;
      while (i < n && line[i] == L'\\') {
        ++slashes;
        ++i;
      }
      if (i < n && line[i] == L'"') {
        arg.append(slashes / 2, L'\\');
        if (slashes % 2) {
          arg.push_back(L'"');
          ++i;
        } else if (quoted && i + 1 < n && line[i + 1] == L'"') {
          arg.push_back(L'"');  // "" inside quotes: one quote, still quoted
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(slashes, L'\\');
        if (i < n && (quoted || !Blank(line[i]))) arg.push_back(line[i++]);
      }
    }
    argv.push_back(std::move(arg));
  }
  return argv;
}

}  // namespace qx::process

namespace qx::process {

std::wstring ArgumentsText(std::wstring_view line) {
  size_t i = 0;
  bool quoted = false;
  for (; i < line.size() && (quoted || !Blank(line[i])); ++i)
    if (line[i] == L'"') quoted = !quoted;
  while (i < line.size() && Blank(line[i])) ++i;
  return std::wstring(line.substr(i));
}

}  // namespace qx::process
