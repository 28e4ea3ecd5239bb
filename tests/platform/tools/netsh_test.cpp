#include <sys/stat.h>

#include <filesystem>

#include "qx/wlan.h"
#include "tool_machine.h"

namespace {

namespace fs = std::filesystem;
using qx::test::Ran;
using qx::test::RunTool;

class Netsh : public qx::test::ToolMachine {
 protected:
  unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
  std::string Qxmachine(const std::vector<std::string>& args) {
    auto r = RunTool("qxmachine", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
};

TEST_F(Netsh, ProfilesRoundTripWithTheirKeys) {
  Qxmachine({"wlan", "add", Machine().Root(), "HomeNet", "--key", "secret <&> 123"});
  Qxmachine({"wlan", "add", Machine().Root(), "../x", "--key", "k2"});
  fs::create_directories(Path("drives/C/wb"));
  Ran exported = Run("netsh wlan export profile key=clear folder=C:\\wb");
  EXPECT_EQ(exported.exit, 0u);
  EXPECT_EQ(exported.out,
            "Interface profile \"../x\" is saved in file \"C:\\wb\\WLAN-..%2Fx.xml\" successfully.\r\n\r\n"
            "Interface profile \"HomeNet\" is saved in file \"C:\\wb\\WLAN-HomeNet.xml\" successfully.\r\n\r\n");
  // Both files stay in the folder, readable by their owner only.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(Path("drives/C/wb"))) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"WLAN-..%2Fx.xml", "WLAN-HomeNet.xml"}));
  EXPECT_EQ(Mode(Path("drives/C/wb/WLAN-HomeNet.xml")), 0600u);
  EXPECT_NE(Slurp(Path("drives/C/wb/WLAN-HomeNet.xml")).find("<keyMaterial>secret &lt;&amp;&gt; 123</keyMaterial>"),
            std::string::npos);

  Qxmachine({"wlan", "clear", Machine().Root()});
  EXPECT_EQ(Qxmachine({"wlan", "list", Machine().Root()}), "");
  Ran added = Run("netsh wlan add profile filename=\"C:\\wb\\WLAN-HomeNet.xml\"");
  EXPECT_EQ(added.exit, 0u);
  EXPECT_EQ(added.out, "Profile HomeNet is added on interface WLAN.\r\n\r\n");
  EXPECT_EQ(Qxmachine({"wlan", "list", Machine().Root()}), "HomeNet\n");
  EXPECT_EQ(Mode(Path("wlan/HomeNet.xml")), 0600u);
  EXPECT_EQ(Slurp(Path("wlan/HomeNet.xml")), qx::wlan::MakeProfile("HomeNet", "secret <&> 123"));

  // Without key=clear the export holds no key.
  fs::create_directories(Path("drives/C/wb2"));
  EXPECT_EQ(Run("netsh wlan export profile name=HomeNet folder=C:\\wb2").exit, 0u);
  EXPECT_EQ(Slurp(Path("drives/C/wb2/WLAN-HomeNet.xml")).find("secret"), std::string::npos);
}

TEST_F(Netsh, Failures) {
  std::ofstream(Path("drives/C/junk.xml")) << "<notaprofile/>";
  struct Row {
    std::string line;
    unsigned exit;
    std::string out;
  } rows[] = {
      {"netsh wlan add profile filename=\"C:\\missing.xml\"", 1, "The system cannot find the file specified.\r\n"},
      {"netsh wlan add profile filename=\"C:\\junk.xml\"", 1, "The network connection profile is corrupted.\r\n"},
      {"netsh wlan export profile name=Nope folder=C:\\", 1, "Profile \"Nope\" is not found on any interface.\r\n"},
      {"netsh wlan show everything", 1, "The following command was not found: wlan show everything.\r\n"},
  };
  for (const Row& r : rows) {
    Ran ran = Run(r.line);
    EXPECT_EQ(ran.exit, r.exit) << r.line;
    EXPECT_EQ(ran.out, r.out) << r.line;
  }
  Machine().Set("network.wlan_interface", "");
  Ran none = Run("netsh wlan export profile key=clear folder=C:\\");
  EXPECT_EQ(none.exit, 1u);
  EXPECT_EQ(none.out, "There is no wireless interface on the system.\r\n");
}

TEST_F(Netsh, FirewallRules) {
  const std::string rule =
      "netsh advfirewall firewall add rule name=\"QXReNewSystem\" description=\"QXReNewSystem\" dir=in "
      "program=\"C:\\Program Files\\QXReNewSystem\\QXReNewSystem.exe\" action=allow enable=yes protocol=TCP";
  Ran ran = Run(rule);
  EXPECT_EQ(ran.exit, 0u);
  EXPECT_EQ(ran.out, "Ok.\r\n\r\n");
  auto line = nlohmann::json::parse(Slurp(Path("out/firewall.jsonl")));
  EXPECT_EQ(line["program"], "C:\\Program Files\\QXReNewSystem\\QXReNewSystem.exe");
  EXPECT_EQ(line["protocol"], "TCP");
  Machine().Set("user.elevated", false);
  EXPECT_EQ(Run(rule).exit, 1u);
}

}  // namespace
