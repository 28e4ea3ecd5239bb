// 7z.exe and wimlib-imagex.exe: Debian's 7-Zip and wimlib with the Windows paths of their
// arguments mapped to the machine's folders; output and exit codes pass through. A path on an
// image-backed volume goes through a staging folder in the machine's tmp/: an input copied out
// through the file calls before the tool runs, an output folder copied in after it ends with 0, so
// a failed tool leaves nothing on the volume.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common.h"
#include "qx/files.h"
#include "qx/machine.h"

namespace qxtools {
namespace {

namespace fs = std::filesystem;

// The staging folder of one run; removed on every path.
class Staging {
 public:
  ~Staging() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  // A fresh host folder inside the staging folder.
  std::string Folder() {
    if (root_.empty()) {
      char name[] = "staging-XXXXXX";
      std::string tmp = qx::machine::HostPath("tmp");
      fs::create_directories(tmp);
      std::string pattern = tmp + "/" + name;
      if (!::mkdtemp(pattern.data())) return "";
      root_ = pattern;
    }
    std::string folder = root_ + "/" + std::to_string(++count_);
    fs::create_directories(folder);
    return folder;
  }
  std::vector<std::pair<std::string, std::wstring>> outputs;  // staged folder, volume folder
  bool failed = false;                                        // an input could not be copied out

 private:
  std::string root_;
  int count_ = 0;
};

bool OnVolume(const std::wstring& path) {
  std::wstring full;
  qx::files::Target t;
  return qx::files::FullPath(path, &full) == 0 && qx::files::Resolve(full, &t) == 0 && !t.volume.empty();
}

// A volume file copied out to a host file through the file calls.
bool CopyOut(const std::wstring& from, const std::string& to) {
  HANDLE h = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::ofstream out(to, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != FALSE) && got > 0)
    out.write(buffer.data(), got);
  CloseHandle(h);
  return ok && static_cast<bool>(out.flush());
}

bool PutFile(const std::string& from, const std::wstring& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  HANDLE h = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  while (ok && in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())).gcount() > 0) {
    DWORD put = 0, n = static_cast<DWORD>(in.gcount());
    ok = WriteFile(h, buffer.data(), n, &put, nullptr) && put == n;
  }
  CloseHandle(h);
  return ok;
}

// A staged folder's tree copied onto the volume through the file calls.
bool CopyIn(const std::string& from, const std::wstring& to) {
  if (!CreateDirectoryW(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  std::error_code e;
  for (const auto& entry : fs::directory_iterator(from, e)) {
    std::wstring target = to + (to.empty() || to.back() == L'\\' ? L"" : L"\\") + Wide(entry.path().filename());
    bool ok = entry.is_directory() ? CopyIn(entry.path(), target) : PutFile(entry.path(), target);
    if (!ok) return false;
  }
  return !e;
}

// The host path a tool gets for a Windows path; "" when none can stand for it.
std::string MapPath(const std::wstring& path, Staging& staging, bool output) {
  if (!IsWindowsAbsolute(path)) {
    std::wstring relative = path;
    for (auto& c : relative)
      if (c == L'\\') c = L'/';
    return Narrow(relative);
  }
  if (OnVolume(path)) {
    std::string folder = staging.Folder();
    if (folder.empty()) return "";
    if (output) {
      staging.outputs.emplace_back(folder, path);
      return folder;
    }
    size_t cut = path.find_last_of(L"\\/");
    std::string host = folder + "/" + Narrow(path.substr(cut + 1));
    if (!CopyOut(path, host)) staging.failed = true;
    return host;
  }
  // A wildcard stays for the tool to expand inside the mapped folder.
  size_t cut = path.find_last_of(L"\\/");
  std::wstring last = path.substr(cut + 1);
  bool wild = last.find_first_of(L"*?") != std::wstring::npos;
  std::string host;
  if (HostPath(wild ? path.substr(0, cut + 1) : path, &host) != 0 || host.empty()) return "";
  if (wild) host += (host.empty() || host.back() != '/' ? "/" : "") + Narrow(last);
  return host;
}

// The arguments mapped, or false with the first path no mapping can resolve in *bad.
bool MapArgs(const std::vector<std::wstring>& args, bool sevenZip, size_t outputAt, Staging& staging,
             std::vector<std::string>* out, std::wstring* bad) {
  auto map = [&](const std::wstring& path, bool output, const std::string& prefix) {
    std::string host = MapPath(path, staging, output);
    if (host.empty()) *bad = path;
    out->push_back(prefix + host);
    return !host.empty();
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    if (sevenZip && a.size() >= 2 && a[0] == L'-' && (a[1] == L'o' || a[1] == L'O' || a[1] == L'w' || a[1] == L'W')) {
      if (a.size() == 2) {
        out->push_back(Narrow(a));
      } else if (!map(a.substr(2), a[1] == L'o' || a[1] == L'O', Narrow(a.substr(0, 2)))) {
        return false;
      }
    } else if (a.size() >= 1 && a[0] == L'-') {
      out->push_back(Narrow(a));
    } else if (sevenZip && a.size() > 1 && a[0] == L'@') {
      if (!map(a.substr(1), false, "@")) return false;
    } else if (!map(a, i == outputAt, "")) {
      return false;
    }
  }
  return true;
}

// Runs the tool over the mapped arguments: 2 with a message for a path no mapping resolves; the
// staged outputs copied in only after an exit of 0 (a failed copy-in makes the run fail).
int RunMapped(const char* program, const std::vector<std::wstring>& args, bool sevenZip, size_t outputAt,
              const std::function<int(const std::vector<std::string>&)>& run) {
  Staging staging;
  std::vector<std::string> mapped;
  std::wstring bad;
  if (!MapArgs(args, sevenZip, outputAt, staging, &mapped, &bad)) {
    Line(L"Cannot map the path " + bad + L" for " + Wide(program));
    return 2;
  }
  if (staging.failed) {
    Line(L"Cannot copy an input off its volume for " + Wide(program));
    return 2;
  }
  int rc = run(mapped);
  if (rc != 0) return rc;
  for (const auto& [folder, volumePath] : staging.outputs)
    if (!CopyIn(folder, volumePath)) {
      Line(L"Cannot copy the output onto " + volumePath);
      return 1;
    }
  return 0;
}

int PassThrough(const char* program, const Tool& tool, bool sevenZip) {
  return RunMapped(program, tool.args, sevenZip, SIZE_MAX, [&](const std::vector<std::string>& args) {
    int rc = RunHost(program, args, "", [](const std::string& s) { Raw(s); });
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

int SevenZip(const Tool& tool) { return PassThrough("/usr/bin/7z", tool, true); }
// Debian's wimlib applies to a plain folder without the "Creating files" and "Applying metadata
// to files" stages that the Windows build prints around "Extracting file data"; they are added.
int WimlibImagex(const Tool& tool) {
  const char kWimlib[] = "/usr/bin/wimlib-imagex";
  if (tool.args.size() < 3 || !Same(tool.args[0], L"apply")) return PassThrough(kWimlib, tool, false);
  // "apply WIM [IMAGE] TARGET": the target is the tool's output.
  return RunMapped(kWimlib, tool.args, false, tool.args.size() - 1,
                   [&](const std::vector<std::string>& args) { return Apply(kWimlib, args); });
}

}  // namespace qxtools
