// A folder's entries with their bytes, and what differs between two such views: how a test sees
// that a command changed only what it should.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qx::test {

// A file's size and the bytes of its data extents: a machine's disk images are sparse and far
// larger than what they hold.
inline std::string Content(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "unreadable";
  off_t size = ::lseek(fd, 0, SEEK_END);
  std::string out = "size " + std::to_string(size);
  for (off_t at = ::lseek(fd, 0, SEEK_DATA); at >= 0 && at < size; at = ::lseek(fd, at, SEEK_DATA)) {
    off_t end = ::lseek(fd, at, SEEK_HOLE);
    std::string bytes(static_cast<size_t>(end - at), '\0');
    ssize_t got = ::pread(fd, bytes.data(), bytes.size(), at);
    out += " @" + std::to_string(at) + ":" + bytes.substr(0, got > 0 ? static_cast<size_t>(got) : 0);
    at = end;
  }
  ::close(fd);
  return out;
}

// Every entry of the folder: folders, links and files with their bytes. A file with more names
// (the machine's tools are one program under a dozen names) is read once, under its first name in
// order, and its other names say so. The registry's SQLite companions are left out where they hold
// nothing: the shared-memory index of its write-ahead log, and an empty log, which a process that
// only read leaves behind.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> entries;
  std::map<std::string, std::filesystem::directory_entry> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    found[std::filesystem::relative(e.path(), root).string()] = e;
  std::map<std::pair<dev_t, ino_t>, std::string> firstNames;
  for (const auto& [name, e] : found) {
    if (name == "registry.db-shm" || (name == "registry.db-wal" && std::filesystem::file_size(e.path()) == 0)) continue;
    struct stat st {};
    if (e.is_symlink()) {
      entries[name] = "link " + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      entries[name] = "folder";
    } else if (::stat(e.path().c_str(), &st) == 0 && st.st_nlink > 1 &&
               !firstNames.try_emplace({st.st_dev, st.st_ino}, name).second) {
      entries[name] = "file named also " + firstNames[{st.st_dev, st.st_ino}];
    } else {
      entries[name] = "file " + Content(e.path());
    }
  }
  return entries;
}

// The names that differ between two snapshots.
inline std::string Changes(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
  std::string out;
  for (const auto& [name, what] : before)
    if (!after.count(name))
      out += " removed " + name;
    else if (after.at(name) != what)
      out += " changed " + name;
  for (const auto& [name, what] : after)
    if (!before.count(name)) out += " added " + name;
  return out;
}

// The names of every entry below the folder, relative to it (no bytes read: a machine's drives
// hold gigabytes).
inline std::set<std::string> Names(const std::filesystem::path& root) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    names.insert(std::filesystem::relative(e.path(), root).string());
  return names;
}

// The names `after` has and `before` lacks that lie in none of the `kept` folders (each named as
// the names are), one per line: what a command made where it should not.
inline std::string AddedOutside(const std::set<std::string>& before, const std::set<std::string>& after,
                                const std::vector<std::string>& kept) {
  std::string out;
  for (const std::string& name : after) {
    if (before.count(name)) continue;
    bool inside = false;
    for (const std::string& folder : kept) inside = inside || name == folder || name.rfind(folder + "/", 0) == 0;
    if (!inside) out += name + "\n";
  }
  return out;
}

}  // namespace qx::test
