// Program and folder resolution for CreateProcessW.
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cwctype>
#include <dirent.h>
#include <fcntl.h>

#include "qx/machine.h"
#include "qx/process.h"
#include "qx/utf8.h"

namespace qx::process {
namespace {

std::string ExeFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::vector<std::wstring> Components(std::wstring_view path) {
  std::vector<std::wstring> parts;
  std::wstring cur;
  for (wchar_t c : path) {
    if (c == L'\\' || c == L'/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// The entry of dir that matches name, exactly or else without regard to case.
std::string Entry(const std::string& dir, const std::wstring& name) {
  std::string exact = utf8::Encode(name);
  struct stat st;
  if (lstat((dir + "/" + exact).c_str(), &st) == 0) return exact;
  std::wstring want = Lower(name);
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (Lower(utf8::Decode(e->d_name)) == want) {
        std::string found = e->d_name;
        closedir(d);
        return found;
      }
    }
    closedir(d);
  }
  return exact;
}

// Windows path -> host path inside the machine (the file itself need not exist).
uint32_t HostPathOf(std::wstring_view path, std::string* host) {
  auto snap = machine::Current();
  std::wstring full(path);
  for (auto& c : full)
    if (c == L'/') c = L'\\';
  if (!(full.size() >= 2 && full[1] == L':')) {
    std::wstring folder = utf8::Decode(snap->desc.value("program_folder", ""));
    full = folder + L"\\" + full;
  }
  auto parts = Components(full);
  for (const auto& p : parts) {
    if (p == L"." || p == L"..") return ERROR_INVALID_NAME;
  }
  // Mounts first, the longest Windows prefix winning.
  size_t bestLen = 0;
  std::string base;
  if (snap->desc.contains("mounts") && snap->desc["mounts"].is_array()) {
    for (const auto& m : snap->desc["mounts"]) {
      auto mparts = Components(utf8::Decode(m.value("path", "")));
      if (mparts.empty() || mparts.size() > parts.size() || mparts.size() <= bestLen) continue;
      bool same = true;
      for (size_t i = 0; i < mparts.size() && same; ++i) same = Lower(mparts[i]) == Lower(parts[i]);
      if (!same) continue;
      std::string target = m.value("target", "");
      bestLen = mparts.size();
      base = target == "@program" ? ExeFolder() : target;
    }
  }
  if (!bestLen) {
    wchar_t letter = static_cast<wchar_t>(std::towupper(parts[0][0]));
    base = snap->root + "/drives/" + utf8::Encode(std::wstring(1, letter));
    struct stat st;
    if (stat(base.c_str(), &st) != 0) return ERROR_PATH_NOT_FOUND;
    bestLen = 1;
  }
  for (size_t i = bestLen; i < parts.size(); ++i) base += "/" + Entry(base, parts[i]);
  *host = base;
  return 0;
}

bool IsBareName(std::wstring_view name) {
  return name.find_first_of(L"\\/:") == std::wstring_view::npos;
}

uint32_t CheckProgram(const std::string& host) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return ERROR_FILE_NOT_FOUND;
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ERROR_ACCESS_DENIED;
  unsigned char magic[4] = {};
  ssize_t n = read(fd, magic, sizeof magic);
  close(fd);
  bool elf = n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
  bool script = n >= 2 && magic[0] == '#' && magic[1] == '!';
  return elf || script ? 0 : ERROR_BAD_EXE_FORMAT;
}

}  // namespace

uint32_t ResolveProgram(std::wstring_view name, std::string* hostPath) {
  if (name.empty()) return ERROR_FILE_NOT_FOUND;
  std::vector<std::wstring> bases;
  if (IsBareName(name)) {
    auto snap = machine::Current();
    bases.push_back(utf8::Decode(snap->desc.value("program_folder", "")) + L"\\" +
                    std::wstring(name));
    bases.push_back(utf8::Decode(snap->desc.value("system_drive", "C")) +
                    L":\\Windows\\System32\\" + std::wstring(name));
  } else {
    bases.emplace_back(name);
  }
  std::wstring last = Components(name).empty() ? L"" : Components(name).back();
  bool hasExtension = last.find(L'.') != std::wstring::npos;
  uint32_t firstError = 0;
  for (const auto& base : bases) {
    std::vector<std::wstring> tries;
    if (!hasExtension) tries.push_back(base + L".exe");
    tries.push_back(base);
    for (const auto& t : tries) {
      std::string host;
      uint32_t e = HostPathOf(t, &host);
      if (e == 0) e = CheckProgram(host);
      if (e == 0) {
        *hostPath = host;
        return 0;
      }
      if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return e;
      if (!firstError) firstError = e;
    }
  }
  if (IsBareName(name)) return ERROR_FILE_NOT_FOUND;
  // A missing folder on the way is told apart from a missing file.
  std::wstring parent(name);
  parent = parent.substr(0, parent.find_last_of(L"\\/"));
  std::string host;
  if (HostPathOf(parent, &host) != 0) return ERROR_PATH_NOT_FOUND;
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

uint32_t ResolveFolder(std::wstring_view path, std::string* hostPath) {
  std::string host;
  uint32_t e = HostPathOf(path, &host);
  if (e) return e;
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
  *hostPath = host;
  return 0;
}

}  // namespace qx::process
