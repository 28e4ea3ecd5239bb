#include <gtest/gtest.h>

#include "qx/machine.h"

namespace {

TEST(MachineKeys, DrivesEnvironmentAndFileFaults) {
  using qx::machine::Json;
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"drives.D.size", "1073741824", true},
      {"drives.D.size", "-1", false},
      {"drives.D.caller_free", "0", true},
      {"drives.D.label", "\"青岫PE\"", true},
      {"drives.D.serial", "4294967295", true},
      {"drives.D.serial", "4294967296", false},
      {"drives.D.fs", "\"FAT32\"", true},
      {"drives.D.fs", "\"\"", false},
      {"environment", R"({"TEMP": "D:\\t", "X": ""})", true},
      {"environment.TEMP", "\"E:\\\\t\"", true},
      {"environment.TEMP", "5", false},
      {"environment", R"({"TEMP": 5})", false},
      {"faults", R"([{"path": "C:\\*.log", "write_fails_after": 10}])", true},
      {"faults", R"([{"path": "C:\\a", "read_error_at": 5, "error": 1117}])", true},
      {"faults", R"([{"path": "C:\\a", "read_error_at": 5, "write_fails_after": 1}])", false},
      {"faults", R"([{"path": "C:\\a"}])", false},
      {"faults", R"([{"path": 5, "read_error_at": 5}])", false},
      {"faults", R"([{"path": "C:\\a", "read_error_at": -5}])", false},
      {"faults", R"([{"path": "C:\\a", "read_error_at": 5, "other": 1}])", false},
      {"faults", R"([{"call": "CreateFileW", "error": 5}])", true},
      {"faults", R"([5])", false},
  };
  for (const auto& [key, value, ok] : cases) {
    std::string error;
    EXPECT_EQ(qx::machine::ValidateKey(key, Json::parse(value), &error), ok) << key << " " << value << " " << error;
  }
}

}  // namespace
