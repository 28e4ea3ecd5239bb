// The server's USB PE package, made by make-data.sh's own function for it in `scratch` (removed
// afterwards), with `loader` as its EFI\BOOT\BOOTX64.EFI.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "run_tool.h"
#include "test_paths.h"

namespace qx::test {

inline std::string MakeUDiskPackage(const std::string& scratch, const std::string& loader) {
  std::filesystem::create_directories(scratch + "/work");
  ToolResult made = RunProgram(
      "/bin/bash",
      {"-c",
       "set -euo pipefail; eval \"$(sed -n '/^udisk_package()/,/^}/p' \"$1\")\"; "
       "WORK=$2; udisk_package \"$3\" 'QXWinPE v2.3'",
       "make-package", SourceDir() + "/maker-server/make-data.sh", scratch + "/work", scratch + "/package.7z"},
      {"EFI_LOADER=" + loader});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  std::ifstream in(scratch + "/package.7z", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove_all(scratch);
  return bytes.str();
}

}  // namespace qx::test
