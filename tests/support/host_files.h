// Test helpers: files of the current machine seen from the host side, and md5sum.
#pragma once
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qx/machine.h"

namespace hostfs {

inline std::string Path(const std::string& relative) { return qx::machine::Root() + "/" + relative; }

inline void Put(const std::string& relative, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
  std::ofstream(Path(relative), std::ios::binary) << data;
}

inline std::string Get(const std::string& relative) {
  std::ifstream in(Path(relative), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The records of a JSON-lines file the layer writes (out/*.jsonl), one object a line.
inline std::vector<qx::machine::Json> JsonLines(const std::string& relative) {
  std::vector<qx::machine::Json> lines;
  std::ifstream in(Path(relative));
  for (std::string line; std::getline(in, line);) lines.push_back(qx::machine::Json::parse(line));
  return lines;
}

inline bool Exists(const std::string& relative) {
  std::error_code ec;
  return std::filesystem::symlink_status(Path(relative), ec).type() != std::filesystem::file_type::not_found;
}

// A Unicode text file's bytes: FF FE, then the text in UTF-16LE.
inline std::string Utf16File(const std::wstring& text) {
  std::string out = "\xFF\xFE";
  for (wchar_t c : text) {
    auto u = static_cast<uint32_t>(c);
    if (u > 0xFFFF) {
      u -= 0x10000;
      for (uint32_t unit : {0xD800 | (u >> 10), 0xDC00 | (u & 0x3FF)}) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
      }
      continue;
    }
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// Whether the machine's file system keeps user extended attributes (where HIDDEN, SYSTEM, ARCHIVE
// and OFFLINE live); tmpfs before Linux 6.6 does not.
inline bool UserXattrs() {
  Put("drives/C/.xattr-probe", "");
  bool ok = ::setxattr(Path("drives/C/.xattr-probe").c_str(), "user.qx.probe", "1", 1, 0) == 0;
  std::filesystem::remove(Path("drives/C/.xattr-probe"));
  return ok;
}

// md5sum's lower-case digest of a host file; empty when md5sum fails.
inline std::string Md5sum(const std::string& hostPath) {
  std::string command = "md5sum '" + hostPath + "'", out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[128];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) out.clear();
  }
  return out.substr(0, out.size() >= 32 ? 32 : 0);
}

// Every entry below a host folder as the host sees it: inode, mode, size and time, and the bytes of
// the small files. A write, replacement, rename or deletion anywhere below it changes it.
inline std::map<std::string, std::string> TreeState(const std::filesystem::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    std::string& what = tree[std::filesystem::relative(e.path(), folder).string()];
    what = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode) && st.st_size < 4096) {
      std::ifstream in(e.path(), std::ios::binary);
      what += " " + std::string((std::istreambuf_iterator<char>(in)), {});
    }
  }
  return tree;
}

}  // namespace hostfs
