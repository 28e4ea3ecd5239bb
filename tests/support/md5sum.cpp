#include "md5sum.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "run_tool.h"

namespace qx::test {

std::string Md5sum(const std::string& path) {
  auto r = RunProgram("/usr/bin/md5sum", {path});
  if (r.exitCode != 0) throw std::runtime_error("md5sum failed: " + r.err);
  return r.out.substr(0, 32);
}

std::string Md5sumOf(const std::string& bytes) {
  std::string path = std::filesystem::temp_directory_path().string() + "/qxmd5-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::string digest = Md5sum(path);
  unlink(path.c_str());
  return digest;
}

}  // namespace qx::test
