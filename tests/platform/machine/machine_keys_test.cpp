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

TEST(MachineKeys, PowerAndTheDrivesLockAndMapping) {
  using qx::machine::Json;
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"power.battery", "\"present\"", true},
      {"power.battery", "\"none\"", true},
      {"power.battery", "\"unknown\"", true},
      {"power.battery", "\"full\"", false},
      {"power.ac", "false", true},
      {"power.ac", "1", false},
      {"power.percent", "100", true},
      {"power.percent", "101", false},
      {"power.other", "1", false},
      {"drives.D.locked", "true", true},
      {"drives.D.locked", "\"yes\"", false},
      {"drives.Z.user_mapped", "true", true},
      {"drives.Z.user_mapped", "0", false},
  };
  for (const auto& [key, value, ok] : cases) {
    std::string error;
    EXPECT_EQ(qx::machine::ValidateKey(key, Json::parse(value), &error), ok) << key << " " << value << " " << error;
  }
  const qx::machine::Description fresh = qx::machine::Parse(qx::machine::Defaults());
  EXPECT_EQ(fresh.power.battery, "none");
  EXPECT_TRUE(fresh.power.ac);
  EXPECT_FALSE(fresh.drives.at('C').locked);
  const auto d = qx::machine::Parse(Json::parse(
      R"({"power": {"battery": "present", "ac": false, "percent": 40}, "drives": {"E": {"locked": true, "user_mapped": true}}})"));
  EXPECT_EQ(d.power.battery, "present");
  EXPECT_FALSE(d.power.ac);
  EXPECT_EQ(d.power.percent, 40u);
  EXPECT_TRUE(d.drives.at('E').locked);
  EXPECT_TRUE(d.drives.at('E').userMapped);
}

}  // namespace
