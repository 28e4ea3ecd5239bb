// A machine the online reinstall runs on in tests: the Windows tools in its System32, the vendor
// modules that would slow or colour a run missing, and drives, memory and processor pinned so the
// machine checks pass whatever the host has.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "qx/environment.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "test_paths.h"
#include "vendor_modules.h"

namespace qx::test {

inline void PrepareOnlineMachine(TempMachine& machine) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  std::string error;
  ASSERT_TRUE(qx::toolsinstall::Install(BinDir() + "/qxtools", qx::environment::SystemDirectory(), {}, &error))
      << error;
  machine.Set("modules", MissingVendorModules());
  machine.Set("drives", {{"C", {{"size", 64 * kGiB}}}, {"D", {{"size", 20 * kGiB}, {"fs", "NTFS"}}}});
  machine.Set("memory", {{"total", 8 * kGiB}});
  machine.Set("processor", {{"cores", 4}, {"logical", 8}, {"mhz", 3000}});
}

}  // namespace qx::test
