// qxtools: the Windows tools the product runs as child processes, one program installed under
// each tool's name; it acts as the tool it is started as ("qxtools NAME ARGS..." also works).
#include <unistd.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <map>

#include "common.h"
#include "qx/clock.h"
#include "qx/machine.h"
#include "qx/process.h"
#include "qx/toolfaults.h"

namespace qxtools {
extern size_t g_chunk;
extern unsigned g_chunkMs;
}  // namespace qxtools

namespace {

using Handler = int (*)(const qxtools::Tool&);

const std::map<std::string, Handler>& Tools() {
  static const std::map<std::string, Handler> tools = {
      {"bcdedit", qxtools::Bcdedit},   {"dism", qxtools::Dism},
      {"7z", qxtools::SevenZip},       {"wimlib-imagex", qxtools::WimlibImagex},
      {"netsh", qxtools::Netsh},       {"shutdown", qxtools::Shutdown},
      {"wpeutil", qxtools::Wpeutil},   {"cmd", qxtools::Cmd},
      {"diskpart", qxtools::Diskpart}, {"bootsect", qxtools::Bootsect},
      {"bcdboot", qxtools::Bcdboot},   {"format", qxtools::Format},
      {"ping", qxtools::Ping},
  };
  return tools;
}

const char kUsage[] = "usage: qxtools TOOL [ARGS...]  (or run it under a tool's name)\n";

int Help() {
  std::string names;
  for (const auto& [name, handler] : Tools()) names += " " + name;
  std::printf("%sThe Windows tools' stand-ins, installed by qxmachine under each tool's name:%s.\n", kUsage,
              names.c_str());
  return 0;
}

std::string SelfName() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "qxtools";
  path[n] = '\0';
  return qx::toolfaults::ToolName(path);
}

std::string IsoNow() {
  int64_t ft = qx::clock::NowFileTime();
  time_t seconds = static_cast<time_t>(ft / 10000000 - 11644473600LL);
  struct tm tm {};
  gmtime_r(&seconds, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ft / 10000 % 1000));
  return text;
}

[[noreturn]] void Finish(const qxtools::Tool& tool, uint32_t code) {
  qx::machine::RecordOut(
      "tools.jsonl",
      {{"tool", tool.name}, {"args", qxtools::Narrow(tool.argsText)}, {"exit", code}, {"time", IsoNow()}});
  ExitProcess(code);
}

}  // namespace

int main() {
  std::wstring line = GetCommandLineW();
  qxtools::Tool tool;
  tool.name = SelfName();
  if (tool.name == "qxtools") {
    line = qx::process::ArgumentsText(line);
    auto first = qx::process::SplitCommandLine(line);
    if (line.empty()) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    // The tools' own help switches are theirs ("bcdedit /?"); these are only qxtools' own.
    if (first[0] == L"--help" || first[0] == L"-h") return Help();
    tool.name = qx::toolfaults::ToolName(qxtools::Narrow(first[0]));
  }
  tool.argsText = qx::process::ArgumentsText(line);
  auto all = qx::process::SplitCommandLine(line);
  tool.args.assign(all.begin() + 1, all.end());

  if (auto rule = qx::toolfaults::Match(tool.name, qxtools::Narrow(tool.argsText), false)) {
    qxtools::g_chunk = rule->chunk;
    qxtools::g_chunkMs = rule->chunkMs;
    if (rule->output) qxtools::Raw(*rule->output);
    if (rule->hang) {
      for (int i = 0; i < 600; ++i) sleep(1);  // until the parent ends it
      Finish(tool, 1);
    }
    if (rule->exit || rule->output) Finish(tool, rule->exit.value_or(0));
  }
  auto it = Tools().find(tool.name);
  if (it == Tools().end()) {
    std::fprintf(stderr, "qxtools: no tool named %s\n", tool.name.c_str());
    Finish(tool, 1);
  }
  Finish(tool, static_cast<uint32_t>(it->second(tool)));
}
