// Absolute drive paths ("C:\dir\file.db", "\\?\C:\...", "/" or "\" separators) resolved in the
// machine's drives/<L>/: "." and ".." applied without leaving the drive, components matched
// case-insensitively, and nothing that leads outside the drive folder through a link.
#include <dirent.h>
#include <strings.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qx/machine.h"
#include "sqlite_vfs.h"

namespace qx::sqlite {
namespace {

constexpr unsigned kFileNotFound = 2;
constexpr unsigned kPathNotFound = 3;
constexpr unsigned kAccessDenied = 5;
constexpr unsigned kBadNetPath = 53;
constexpr unsigned kInvalidName = 123;

// The entry of dir whose name equals name, the exact spelling first, then ignoring case.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(dir + "/" + name, ec))) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return name;
  std::string found = name;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

bool Inside(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.lexically_normal().string();
  auto r = root.lexically_normal().string();
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

}  // namespace

unsigned ResolveDatabasePath(const char* windowsPath, std::string* linuxPath) {
  std::string path = windowsPath ? windowsPath : "";
  for (char& c : path)
    if (c == '/') c = '\\';
  if (path.rfind("\\\\?\\", 0) == 0) {
    path.erase(0, 4);
    if (path.rfind("UNC\\", 0) == 0) return kBadNetPath;
  } else if (path.rfind("\\\\", 0) == 0) {
    return kBadNetPath;
  }
  if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || path[2] != '\\')
    return kInvalidName;
  std::vector<std::string> parts;
  size_t start = 3;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    for (unsigned char c : part)
      if (c < 0x20 || std::string("<>:\"|?*").find(static_cast<char>(c)) != std::string::npos) return kInvalidName;
    parts.push_back(part);
  }
  if (parts.empty()) return kFileNotFound;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  std::string drive = qx::machine::Root() + "/drives/" + letter;
  std::error_code ec;
  if (!std::filesystem::is_directory(drive, ec)) return kPathNotFound;
  std::string host = drive;
  for (const auto& part : parts) host += "/" + MatchEntry(host, part);
  // The deepest part that exists must stay inside the drive, links followed.
  std::filesystem::path existing = host;
  while (!std::filesystem::exists(std::filesystem::symlink_status(existing, ec)) && existing.has_parent_path())
    existing = existing.parent_path();
  if (!std::filesystem::exists(existing, ec)) return kAccessDenied;  // a link to nowhere
  auto real = std::filesystem::canonical(existing, ec);
  auto realDrive = std::filesystem::weakly_canonical(drive, ec);
  if (ec || !Inside(real, realDrive)) return kAccessDenied;
  *linuxPath = host;
  return 0;
}

}  // namespace qx::sqlite
