// 7z.exe and wimlib-imagex.exe: Debian's 7-Zip and wimlib with the Windows paths of their
// arguments mapped to the machine's folders; output and exit codes pass through.
#include <cstdlib>
#include <cstring>

#include "common.h"

namespace qxtools {
namespace {

std::string MapPath(const std::wstring& path) {
  if (!IsWindowsAbsolute(path)) {
    std::wstring relative = path;
    for (auto& c : relative)
      if (c == L'\\') c = L'/';
    return Narrow(relative);
  }
  // A wildcard stays for the tool to expand inside the mapped folder.
  size_t cut = path.find_last_of(L"\\/");
  std::wstring last = path.substr(cut + 1);
  bool wild = last.find_first_of(L"*?") != std::wstring::npos;
  std::string host;
  if (HostPath(wild ? path.substr(0, cut + 1) : path, &host) != 0) return Narrow(path);
  if (wild) host += (host.empty() || host.back() != '/' ? "/" : "") + Narrow(last);
  return host;
}

std::vector<std::string> MapArgs(const std::vector<std::wstring>& args, bool sevenZip) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    if (sevenZip && a.size() >= 2 && a[0] == L'-' && (a[1] == L'o' || a[1] == L'O' || a[1] == L'w' || a[1] == L'W')) {
      out.push_back(Narrow(a.substr(0, 2)) + (a.size() > 2 ? MapPath(a.substr(2)) : ""));
    } else if (a.size() >= 1 && a[0] == L'-') {
      out.push_back(Narrow(a));
    } else if (sevenZip && a.size() > 1 && a[0] == L'@') {
      out.push_back("@" + MapPath(a.substr(1)));
    } else {
      out.push_back(MapPath(a));
    }
  }
  return out;
}

int PassThrough(const char* program, const Tool& tool, bool sevenZip) {
  int rc = RunHost(program, MapArgs(tool.args, sevenZip), "", [](const std::string& s) { Raw(s); });
  if (rc < 0) {
    Line(L"Cannot run " + Wide(program));
    return 2;
  }
  return rc;
}

}  // namespace

int SevenZip(const Tool& tool) { return PassThrough("/usr/bin/7z", tool, true); }
// Debian's wimlib applies to a plain folder without the "Creating files" and "Applying metadata
// to files" stages that the Windows build prints around "Extracting file data"; they are added.
int WimlibImagex(const Tool& tool) {
  const char kWimlib[] = "/usr/bin/wimlib-imagex";
  if (tool.args.size() < 3 || !Same(tool.args[0], L"apply")) return PassThrough(kWimlib, tool, false);
  auto args = MapArgs(tool.args, false);
  std::string info;
  std::vector<std::string> infoArgs{"info", args[1]};
  if (args.size() > 3 && args[2].find_first_not_of("0123456789") == std::string::npos) infoArgs.push_back(args[2]);
  RunHost(kWimlib, infoArgs, "", [&](const std::string& s) { info += s; });
  unsigned long count = 0;
  for (const char* field : {"Directory Count:", "File Count:"}) {
    size_t at = info.find(field);
    if (at != std::string::npos) count += std::strtoul(info.c_str() + at + std::strlen(field), nullptr, 10);
  }
  auto stage = [count](const char* name, bool done) {
    return std::string("\r") + name + ": " + std::to_string(done ? count : 0) + " of " + std::to_string(count) +
           (done ? " (100%) done" : " (0%) done");
  };
  bool started = false;
  int rc = RunHost(kWimlib, args, "", [&](const std::string& s) {
    std::string chunk = s;
    size_t done = chunk.find("Done applying WIM image.");
    if (done != std::string::npos)
      chunk.insert(done, stage("Applying metadata to files", false) + stage("Applying metadata to files", true) + "\n");
    size_t extracting = chunk.find("Extracting file data");
    if (!started && extracting != std::string::npos) {
      chunk.insert(extracting > 0 && chunk[extracting - 1] == '\r' ? extracting - 1 : extracting,
                   stage("Creating files", false) + stage("Creating files", true) + "\n");
      started = true;
    }
    Raw(chunk);
  });
  return rc < 0 ? 2 : rc;
}

}  // namespace qxtools
