#include <windows.h>

#include <filesystem>

#include "tool_machine.h"
#include "test_paths.h"

namespace {

using qx::test::Ran;

class PowerAndCmd : public qx::test::ToolMachine {};

TEST_F(PowerAndCmd, ShutdownSchedulesOnceAndAborts) {
  struct Row {
    std::string line;
    unsigned exit;
    std::string out;
  } rows[] = {
      {"shutdown /a", 1116, "Unable to abort the system shutdown because no shutdown was in progress.(1116)\r\n"},
      {"shutdown /r /t 60 /c \"later\"", 0, ""},
      {"shutdown /r /t 60", 1190, "A system shutdown has already been scheduled.(1190)\r\n"},
      {"shutdown /s /f /t 0", 1190, "A system shutdown has already been scheduled.(1190)\r\n"},
      {"shutdown /a", 0, ""},
      {"shutdown /a", 1116, "Unable to abort the system shutdown because no shutdown was in progress.(1116)\r\n"},
      {"shutdown /r /f /t 0", 0, ""},
      {"shutdown /r /f /t 0", 0, ""},
      {"shutdown /x", 87, "The parameter is incorrect.(87)\r\n"},
      {"wpeutil reboot", 0, ""},
  };
  for (const Row& r : rows) {
    Ran ran = Run(r.line);
    EXPECT_EQ(ran.exit, r.exit) << r.line;
    EXPECT_EQ(ran.out, r.out) << r.line;
  }
  EXPECT_EQ(Slurp(Path("out/power.jsonl")),
            "{\"tool\":\"shutdown\",\"action\":\"restart\",\"force\":true,\"delay_s\":60,\"comment\":\"later\"}\n"
            "{\"tool\":\"shutdown\",\"action\":\"restart\",\"force\":true,\"delay_s\":0,\"comment\":\"\"}\n"
            "{\"tool\":\"shutdown\",\"action\":\"restart\",\"force\":true,\"delay_s\":0,\"comment\":\"\"}\n"
            "{\"tool\":\"wpeutil\",\"action\":\"restart\",\"force\":true,\"delay_s\":0,\"comment\":\"\"}\n");
}

TEST_F(PowerAndCmd, CmdRunsOneProgramLine) {
  const std::string marker = "/tmp/qxtools-cmd-marker-" + std::to_string(getpid());
  std::filesystem::remove(marker);
  // cmd's own folder is where it finds programs named without a folder.
  std::filesystem::create_hard_link(qx::test::BinDir() + "/qx-testchild",
                                    Path("drives/C/Windows/System32/qx-testchild.exe"));
  struct Row {
    std::string line;
    unsigned exit;
    std::string out;
  } rows[] = {
      {"cmd /c qx-testchild --exit 7", 7, ""},
      {"cmd /c \"qx-testchild --exit 3221225477\"", 3221225477u, ""},
      {"cmd.exe /d /q /c shutdown /a", 1116,
       "Unable to abort the system shutdown because no shutdown was in progress.(1116)\r\n"},
      {"cmd /c nosuchprogram /x", 9009,
       "'nosuchprogram' is not recognized as an internal or external command,\r\noperable program or batch file.\r\n"},
      {"cmd /c shutdown /r & touch " + marker, 1, "The syntax of the command is incorrect.\r\n"},
      {"cmd /c echo %PATH%", 1, "The syntax of the command is incorrect.\r\n"},
  };
  for (const Row& r : rows) {
    Ran ran = Run(r.line);
    EXPECT_EQ(ran.exit, r.exit) << r.line;
    EXPECT_EQ(ran.out, r.out) << r.line;
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(Path("out/power.jsonl")));
}

TEST_F(PowerAndCmd, TheRuntimeCommandInterpreterGoesThroughCmd) {
  EXPECT_NE(_wsystem(nullptr), 0);
  EXPECT_EQ(_wsystem(L"shutdown /r /f /t 0"), 0);
  EXPECT_NE(Slurp(Path("out/power.jsonl")).find("\"action\":\"restart\""), std::string::npos);
  EXPECT_EQ(_wsystem(L"nosuchprogram"), 9009);
  std::filesystem::remove(Path("drives/C/Windows/System32/cmd.exe"));
  EXPECT_EQ(_wsystem(L"shutdown /a"), -1);
}

}  // namespace
