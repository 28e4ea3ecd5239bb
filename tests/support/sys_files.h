// Test helper: files of a made-up /sys or /proc tree on the host.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

namespace qx::test {

// Writes the file as the kernel shows an attribute: the text and a newline. Makes its folders.
inline void WriteSysFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text << "\n";
}

}  // namespace qx::test
