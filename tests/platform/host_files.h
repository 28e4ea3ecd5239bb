// Test helpers: files of the current machine seen from the host side.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

inline bool Exists(const std::string& relative) {
  std::error_code ec;
  return std::filesystem::symlink_status(Path(relative), ec).type() != std::filesystem::file_type::not_found;
}

}  // namespace hostfs
