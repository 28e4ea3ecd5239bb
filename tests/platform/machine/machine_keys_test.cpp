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

// Every array of objects in the description: an unknown member, a wrong type or a missing required
// member is refused as a key would be, and the message names the entry.
TEST(MachineKeys, ArrayEntriesAreCheckedLikeKeys) {
  using qx::machine::Json;
  const struct {
    const char* what;
    const char* key;
    const char* value;
    const char* refusal;  // nullptr: taken
  } cases[] = {
      {"a module", "modules", R"([{"name": "x.dll", "missing": true}, {"name": "y.dll", "hide": ["A"]}])", nullptr},
      {"a system module", "modules", R"([{"name": "x.dll", "system": true}])", nullptr},
      {"a module by another member's name", "modules", R"([{"module": "x.dll", "error": 126}])", "modules[0]"},
      {"a module with an unknown member", "modules", R"([{"name": "x.dll", "error": 126}])", "modules[0].error"},
      {"a module named by a number", "modules", R"([{"name": 5}])", "modules[0].name"},
      {"a module with an empty name", "modules", R"([{"name": ""}])", "modules[0].name"},
      {"hidden exports that are no names", "modules", R"([{"name": "x.dll", "hide": [1]}])", "modules[0].hide"},
      {"a module that is no object", "modules", R"(["x.dll"])", "modules[0]"},
      {"a monitor", "monitors", R"([{"width": 800, "height": 600, "dpi": 144, "x": -800, "primary": true}])", nullptr},
      {"a monitor's work area", "monitors", R"([{"work": {"top": 30}}])", nullptr},
      {"a dpi given as text", "monitors", R"([{"dpi": "big"}])", "monitors[0].dpi"},
      {"the second monitor wrong", "monitors", R"([{"dpi": 96}, {"dpi": 96, "scale": 2}])", "monitors[1].scale"},
      {"a work area member wrong", "monitors", R"([{"work": {"top": "30"}}])", "monitors[0].work.top"},
      {"a work area member unknown", "monitors", R"([{"work": {"middle": 30}}])", "monitors[0].work.middle"},
      {"an answer", "messagebox_answers", R"([{"caption": "Ask", "text": "sure", "answer": 7}])", nullptr},
      {"an answer missing", "messagebox_answers", R"([{"caption": "Ask"}])", "messagebox_answers[0]"},
      {"a caption that is no text", "messagebox_answers", R"([{"caption": 1, "answer": 7}])",
       "messagebox_answers[0].caption"},
      {"a mount", "mounts", R"([{"path": "C:\\QX", "target": "@program"}])", nullptr},
      {"a mount without its target", "mounts", R"([{"path": "C:\\QX"}])", "mounts[0]"},
      {"a mount with an unknown member", "mounts", R"([{"path": "C:\\QX", "target": "t", "ro": true}])",
       "mounts[0].ro"},
      {"a call fault", "faults", R"([{"call": "CreateFileW", "nth": 2, "error": 5}])", nullptr},
      {"a call fault with an unknown member", "faults", R"([{"call": "CreateFileW", "errror": 5}])", "call fault"},
      {"a fault of no known kind", "faults", R"([{"cal": "CreateFileW", "error": 5}])", "fault rule"},
      {"an entry named as a key", "modules.[]", R"({"name": "x.dll"})", "malformed key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_EQ(qx::machine::ValidateKey(c.key, Json::parse(c.value), &error), c.refusal == nullptr) << error;
    if (c.refusal) {
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    }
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

TEST(MachineKeys, PerformancePinsGpusAndANetworkNodesInterface) {
  using qx::machine::Json;
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"perf", R"({"cpu": 37.5, "disk_read": 2097152, "disk_write": 0})", true},
      {"perf.cpu", "100", true},
      {"perf.cpu", "100.5", false},
      {"perf.cpu", "\"high\"", false},
      {"perf.disk_read", "-1", false},
      {"perf.net", R"({"Intel[R] Ethernet": {"rx": 1000, "tx": 2.5}, "Wi-Fi": {}})", true},
      {"perf.net", R"({"Wi-Fi": {"rx": -1}})", false},
      {"perf.net", R"({"Wi-Fi": {"up": 1}})", false},
      {"perf.gpu_engines", "[60, 50, 0]", true},
      {"perf.gpu_engines", "[101]", false},
      {"perf.other", "1", false},
      {"gpus", R"([{"vendor": "nvidia", "temperature": 61}])", true},
      {"gpus", R"([{"vendor": "amd", "temperature": {"od5": 140, "odn": 65}, "usage": 35, "apis": ["od5", "odn"],
                   "active": false, "vendor_id": 0, "udid": "1:0:1002:0:0"}])",
       true},
      {"gpus", R"([{"temperature": 61}])", false},
      {"gpus", R"([{"vendor": "intel"}])", false},
      {"gpus", R"([{"vendor": "amd", "temperature": {"od6": 60}}])", false},
      {"gpus", R"([{"vendor": "amd", "usage": {"od5": "35"}}])", false},
      {"gpus", R"([{"vendor": "amd", "apis": ["od5", "adl"]}])", false},
      {"gpus", R"([{"vendor": "amd", "vendor_id": 4294967296}])", false},
      {"devices", R"([{"instance_id": "ROOT\\NET\\0000", "class": "Net", "ifname": "eth0"}])", true},
      {"devices", R"([{"instance_id": "ROOT\\NET\\0000", "ifname": 0}])", false},
  };
  for (const auto& [key, value, ok] : cases) {
    std::string error;
    EXPECT_EQ(qx::machine::ValidateKey(key, Json::parse(value), &error), ok) << key << " " << value << " " << error;
  }
  const qx::machine::Description fresh = qx::machine::Parse(qx::machine::Defaults());
  EXPECT_FALSE(fresh.perf.cpu || fresh.perf.net || fresh.perf.gpuEngines);
  EXPECT_TRUE(fresh.gpus.empty());
  const auto d = qx::machine::Parse(Json::parse(R"({"perf": {"cpu": 37.5, "net": {"Wi-Fi": {"tx": 9}},
      "gpu_engines": [60, 50]}, "gpus": [{"vendor": "amd", "temperature": {"odn": 65}, "usage": 35},
      {"vendor": "nvidia"}], "devices": [{"instance_id": "ROOT\\NET\\0000", "ifname": "eth0"}]})"));
  EXPECT_EQ(d.perf.cpu, 37.5);
  EXPECT_FALSE(d.perf.diskRead);
  ASSERT_TRUE(d.perf.net && d.perf.net->count("Wi-Fi"));
  EXPECT_EQ(d.perf.net->at("Wi-Fi").rx, 0);
  EXPECT_EQ(d.perf.net->at("Wi-Fi").tx, 9);
  EXPECT_EQ(d.perf.gpuEngines, (std::vector<double>{60, 50}));
  ASSERT_EQ(d.gpus.size(), 2u);
  EXPECT_EQ(d.gpus[0].temperature.For("odn"), 65);
  EXPECT_FALSE(d.gpus[0].temperature.For("od5"));  // one per interface: the others have none
  EXPECT_EQ(d.gpus[0].usage.For("pmlog"), 35);     // one for all
  EXPECT_EQ(d.gpus[0].apis, std::vector<std::string>{"od5"});
  EXPECT_EQ(d.gpus[0].vendorId, 1002u);
  EXPECT_TRUE(d.gpus[1].active);
  EXPECT_FALSE(d.gpus[1].temperature.For("od5"));
  EXPECT_EQ(d.devices.at(0).ifname, "eth0");
}

}  // namespace
