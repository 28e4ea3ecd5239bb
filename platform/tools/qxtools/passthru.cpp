// 7z.exe and wimlib-imagex.exe: Debian's 7-Zip and wimlib with the Windows paths of their
// arguments mapped to the machine's folders; output and exit codes pass through. A path on an
// image-backed volume goes through a staging folder in the machine's tmp/: an input (a file or a
// folder's tree) copied out through the file calls before the tool runs, an output folder or
// archive copied in after it ends with 0, so a failed tool leaves nothing on the volume; a failed
// copy-in is the tool's failure (exit 2).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common.h"
#include "staging.h"

namespace qxtools {
namespace {

// What a path argument is to the program.
enum class Role { Input, OutFolder, OutFile };

// The host path a tool gets for a Windows path; "" when none can stand for it (*copy set when the
// path is on a volume and could not be copied out).
std::string MapPath(const std::wstring& path, Staging& staging, Role role, bool* copy) {
  if (!IsWindowsAbsolute(path)) {
    std::wstring relative = path;
    for (auto& c : relative)
      if (c == L'\\') c = L'/';
    return Narrow(relative);
  }
  if (OnVolume(path)) {
    std::string host = role == Role::OutFolder ? staging.OutFolder(path)
                       : role == Role::OutFile ? staging.OutFile(path)
                                               : staging.In(path);
    *copy = host.empty();
    return host;
  }
  // A wildcard stays for the tool to expand inside the mapped folder.
  size_t cut = path.find_last_of(L"\\/");
  std::wstring last = path.substr(cut + 1);
  bool wild = last.find_first_of(L"*?") != std::wstring::npos;
  std::string host;
  if (HostPath(wild ? path.substr(0, cut + 1) : path, &host, role != Role::Input) != 0 || host.empty()) return "";
  if (wild) host += (host.empty() || host.back() != '/' ? "/" : "") + Narrow(last);
  return host;
}

// The arguments mapped, or false with the first path no mapping can resolve in *bad.
bool MapArgs(const std::vector<std::wstring>& args, bool sevenZip, const std::vector<Role>& roles, Staging& staging,
             std::vector<std::string>* out, std::wstring* bad, bool* copy) {
  auto map = [&](const std::wstring& path, Role role, const std::string& prefix) {
    std::string host = MapPath(path, staging, role, copy);
    if (host.empty()) *bad = path;
    out->push_back(prefix + host);
    return !host.empty();
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    if (sevenZip && a.size() >= 2 && a[0] == L'-' && (a[1] == L'o' || a[1] == L'O' || a[1] == L'w' || a[1] == L'W')) {
      if (a.size() == 2) {
        out->push_back(Narrow(a));
      } else if (!map(a.substr(2), a[1] == L'o' || a[1] == L'O' ? Role::OutFolder : Role::Input,
                      Narrow(a.substr(0, 2)))) {
        return false;
      }
    } else if (a.size() >= 1 && a[0] == L'-') {
      out->push_back(Narrow(a));
    } else if (sevenZip && a.size() > 1 && a[0] == L'@') {
      if (!map(a.substr(1), Role::Input, "@")) return false;
    } else if (!map(a, i < roles.size() ? roles[i] : Role::Input, "")) {
      return false;
    }
  }
  return true;
}

// 7-Zip's summary, from "Everything is Ok" on, held back while outputs wait to be copied onto their
// volume: a run whose copy-in fails must not have told its reader that all went well.
class HeldSummary {
 public:
  explicit HeldSummary(bool hold) : hold_(hold) {}
  void Feed(const std::string& chunk) {
    if (!hold_) return Raw(chunk);
    pending_ += chunk;
    if (found_) return;
    size_t at = pending_.find(kSummary);
    if (at != std::string::npos) {
      found_ = true;
    } else {
      // A tail that may be the summary's start waits for the next chunk.
      at = pending_.size();
      for (size_t n = std::min(pending_.size(), sizeof kSummary - 2); n > 0; --n)
        if (pending_.compare(pending_.size() - n, n, kSummary, n) == 0) {
          at = pending_.size() - n;
          break;
        }
    }
    Raw(pending_.substr(0, at));
    pending_.erase(0, at);
  }
  void Release() { Raw(pending_), pending_.clear(); }

 private:
  static constexpr char kSummary[] = "Everything is Ok";
  const bool hold_;
  bool found_ = false;
  std::string pending_;
};

// Runs the tool over the mapped arguments: 2 with a message for a path no mapping resolves or an
// input that cannot be copied off its volume; the staged outputs copied in only after an exit of 0.
// A failed copy-in fails the run as a failed write fails the tool: "ERROR: " with the system's text,
// exit 2.
int RunMapped(const char* program, const std::vector<std::wstring>& args, bool sevenZip, const std::vector<Role>& roles,
              const std::function<int(const std::vector<std::string>&, HeldSummary&)>& run) {
  Staging staging;
  std::vector<std::string> mapped;
  std::wstring bad;
  bool copy = false;
  if (!MapArgs(args, sevenZip, roles, staging, &mapped, &bad, &copy)) {
    Line((copy ? L"Cannot copy the path " + bad + L" off its volume for " : L"Cannot map the path " + bad + L" for ") +
         Wide(program));
    return 2;
  }
  HeldSummary summary(sevenZip && staging.Staged());
  int rc = run(mapped, summary);
  if (rc != 0) {
    summary.Release();
    return rc;
  }
  SetLastError(ERROR_SUCCESS);
  if (!staging.Commit()) {
    DWORD error = GetLastError();
    Line();
    Line(L"ERROR: " + SystemText(error ? error : ERROR_WRITE_FAULT));
    return 2;
  }
  summary.Release();
  return 0;
}

int PassThrough(const char* program, const Tool& tool, bool sevenZip, const std::vector<Role>& roles) {
  return RunMapped(program, tool.args, sevenZip, roles, [&](const std::vector<std::string>& args, HeldSummary& out) {
    int rc = RunHost(program, args, "", [&](const std::string& s) { out.Feed(s); });
    if (rc < 0) Line(L"Cannot run " + Wide(program));
    return rc < 0 ? 2 : rc;
  });
}

// wimlib's apply with the Windows build's stages added around its own.
int Apply(const char* kWimlib, const std::vector<std::string>& args) {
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

}  // namespace

// The archive of 7-Zip's commands that write one ("a", "u", "d", "rn") is their output.
int SevenZip(const Tool& tool) {
  std::vector<Role> roles;
  static const wchar_t* const kWriting[] = {L"a", L"u", L"d", L"rn"};
  if (!tool.args.empty() &&
      std::any_of(std::begin(kWriting), std::end(kWriting), [&](const wchar_t* c) { return Same(tool.args[0], c); }))
    for (size_t i = 1; i < tool.args.size(); ++i)
      if (tool.args[i].empty() || (tool.args[i][0] != L'-' && tool.args[i][0] != L'@')) {
        roles.resize(i + 1, Role::Input);
        roles[i] = Role::OutFile;
        break;
      }
  return PassThrough("/usr/bin/7z", tool, true, roles);
}

// The position of the WIM file a wimlib command writes, if any.
size_t WrittenWim(const std::wstring& command) {
  static const std::pair<const wchar_t*, size_t> kWriting[] = {{L"capture", 2}, {L"append", 2},   {L"update", 1},
                                                               {L"delete", 1},  {L"optimize", 1}, {L"export", 3}};
  for (const auto& [name, at] : kWriting)
    if (Same(command, name)) return at;
  return 0;
}

// Debian's wimlib applies to a plain folder without the "Creating files" and "Applying metadata
// to files" stages that the Windows build prints around "Extracting file data"; they are added.
int WimlibImagex(const Tool& tool) {
  const char kWimlib[] = "/usr/bin/wimlib-imagex";
  std::vector<Role> roles(tool.args.size(), Role::Input);
  if (tool.args.size() < 3 || !Same(tool.args[0], L"apply")) {
    size_t wim = tool.args.empty() ? 0 : WrittenWim(tool.args[0]);
    if (wim > 0 && wim < roles.size()) roles[wim] = Role::OutFile;
    return PassThrough(kWimlib, tool, false, roles);
  }
  // "apply WIM [IMAGE] TARGET": the target is the tool's output.
  roles.back() = Role::OutFolder;
  return RunMapped(kWimlib, tool.args, false, roles,
                   [&](const std::vector<std::string>& args, HeldSummary&) { return Apply(kWimlib, args); });
}

}  // namespace qxtools
