// Test helpers of the boot record tests: the bytes of a disk image, host tools and qxdev run
// on the current machine.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "disk_support.h"
#include "qx/disks.h"
#include "qx/machine.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "test_paths.h"

namespace boottest {

constexpr uint64_t kArea = 128 * 1024;  // the records the tests write, at every sector size

// A byte pattern that is never zero; its complement neither.
inline uint8_t Pattern(uint64_t i) { return static_cast<uint8_t>(i * 37 + 11) | 1; }

// A byte range of a boot record that a matcher compares: its offset and length.
struct Range {
  uint32_t at, length;
};

inline std::string ReadImage(uint32_t n, uint64_t size = kArea) {
  std::string bytes(size, '\0');
  std::ifstream(disktest::ImagePath(n), std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
  return bytes;
}

inline void WriteImage(uint32_t n, const std::string& bytes, uint64_t at = 0) {
  std::fstream f(disktest::ImagePath(n), std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A host program that must succeed.
inline qx::test::ToolResult Host(const std::string& path, const std::vector<std::string>& args,
                                 const std::string& input = "") {
  auto r = qx::test::RunProgram(path, args, {}, input);
  EXPECT_EQ(r.exitCode, 0) << path << ": " << r.out << r.err;
  return r;
}

inline qx::test::ToolResult Qxdev(const std::vector<std::string>& args) {
  return qx::test::RunTool("qxdev", args, {"QX_MACHINE=" + qx::machine::Root()});
}

// A 3 GiB USB stick that the preparation dialog laid out (qxdev udisk prepare) on the current
// machine, after the system modules it loads were installed.
inline uint32_t PreparedStick() {
  std::string error;
  EXPECT_TRUE(qx::toolsinstall::InstallModules(qx::test::BinDir() + "/system32", L"C:\\Windows\\System32", &error))
      << error;
  uint32_t n = disktest::AddDisk(3ULL << 30, 512, true, "usb");
  auto prepared = Qxdev({"udisk", "prepare", std::to_string(n)});
  EXPECT_EQ(prepared.exitCode, 0) << prepared.out << prepared.err;
  return n;
}

// The partitions of a disk whose table a host tool wrote, as the machine's volumes.
inline void Rescan(uint32_t n) {
  std::string error;
  ASSERT_TRUE(qx::disks::Rescan(qx::machine::Root(), n, &error)) << error;
}

}  // namespace boottest
