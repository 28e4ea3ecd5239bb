// The tools driven the way the product drives them: through a command channel.
#include <windows.h>

#include <filesystem>

#include "CommandInteraction.h"
#include "tool_machine.h"

namespace {

using command_interaction::CommandChannel;
using command_interaction::CommandInteractor;
using qx::test::Ran;

class Channel : public qx::test::ToolMachine {
 protected:
  // Waits in rounds of 200 ms until a piece of output holds the text, as the deployment dialogue does.
  static bool WaitFor(CommandChannel* c, const std::string& text) {
    for (int round = 0; round < 100; ++round) {
      c->WaitForOutput(200);
      if (c->ReadOutput().find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(Channel, TheDiskpartDialoguesOfTheDeployment) {
  CommandInteractor interactor;
  CommandChannel* c = interactor.RunA("diskpart.exe");
  ASSERT_NE(c, nullptr);
  for (const char* line : {"sel disk 1", "sel par 2", "del par"}) {
    ASSERT_TRUE(c->WaitForOutput(INFINITE));
    c->ClearOutput();
    ASSERT_TRUE(c->WriteInput(std::string(line), INFINITE));
  }
  for (const char* line : {"create par efi size=260", "format quick fs=fat32 label=\"ESP\"", "create par pri",
                           "format quick fs=ntfs label=\"Windows\"", "assign letter=W"}) {
    ASSERT_TRUE(WaitFor(c, "DiskPart")) << line;
    ASSERT_TRUE(c->WriteInput(std::string(line), INFINITE));
  }
  ASSERT_TRUE(WaitFor(c, "DiskPart"));
  ASSERT_TRUE(c->WriteInput(std::string("exit"), INFINITE));
  ASSERT_TRUE(c->WaitForExit(INFINITE));
  EXPECT_EQ(c->GetExitCode(), 0u);
  std::string commands = Slurp(Path("out/diskpart.jsonl"));
  EXPECT_EQ(std::count(commands.begin(), commands.end(), '\n'), 9);
}

TEST_F(Channel, DiskpartRepliesWithoutDiskPartOnErrors) {
  Ran ran = Run("diskpart", {"del par", "select volume C", "active", "exit"});
  EXPECT_EQ(ran.exit, 0u);
  EXPECT_NE(ran.out.find("\r\nThere is no partition selected.\r\nPlease select a partition and try again.\r\n\r\n"
                         "DISKPART> "),
            std::string::npos);
  EXPECT_NE(ran.out.find("DiskPart marked the current partition as active."), std::string::npos);
  EXPECT_NE(ran.out.find("Leaving DiskPart..."), std::string::npos);
}

TEST_F(Channel, BootToolsCheckTheirForms) {
  struct Row {
    std::string line;
    unsigned exit;
    std::string last;
  } rows[] = {
      {"X:\\Windows\\system32\\bootsect.exe /nt60 C: /force /mbr", 0,
       "Bootcode was successfully updated on all targeted volumes."},
      {"bootsect /nt60 C: /force", 0, "Bootcode was successfully updated on all targeted volumes."},
      {"bootsect /nt52 C:", 87, "The parameter is incorrect."},
      {"bcdboot C:\\Windows /s S: /f ALL", 0, "Boot files successfully created."},
      {"bcdboot C:\\Windows /s C: /f BIOS", 0, "Boot files successfully created."},
      {"bcdboot C:\\Windows", 0, "Boot files successfully created."},
      {"bcdboot C:\\Windows /s", 87, "The parameter is incorrect."},
      {"format.com W: /fs:NTFS /a:4096 /q /y /v:Windows", 0, "Format complete."},
      {"format.com W: /fs:NTFS /q", 87, "The parameter is incorrect."},
      {"ping -n 2 example.com", 0, "    Packets: Sent = 2, Received = 2, Lost = 0 (0% loss),"},
      {"ping", 1, "IP address must be specified."},
  };
  // The PE's tools live in X:\Windows\System32.
  Machine().Set("drives.X", {{"type", "ramdisk"}});
  std::filesystem::create_directories(Path("drives/X"));
  auto r = qx::test::RunTool("qxmachine", {"tools", "install", Machine().Root(), "--into", "X:\\Windows\\System32",
                                           "bootsect", "bcdboot", "format", "diskpart", "wpeutil", "cmd", "dism"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const Row& row : rows) {
    Ran ran = Run(row.line);
    EXPECT_EQ(ran.exit, row.exit) << row.line;
    EXPECT_NE(ran.out.find(row.last + "\r\n"), std::string::npos) << row.line << "\n" << ran.out;
  }
  EXPECT_NE(Run("ping -n 1 10.1.2.3").out.find("Reply from 10.1.2.3: bytes=32 time<1ms TTL=128\r\n"),
            std::string::npos);
  Machine().Set("network.online", false);
  Ran offline = Run("ping -n 1 example.com");
  EXPECT_EQ(offline.exit, 1u);
  EXPECT_NE(offline.out.find("Request timed out.\r\n"), std::string::npos);
  Machine().Set("user.elevated", false);
  EXPECT_EQ(Run("bootsect /nt60 C: /force").exit, 5u);
  EXPECT_EQ(Run("diskpart").exit, 5u);
}

TEST_F(Channel, TheBootMenuQueriesArgumentsWithoutAProgramName) {
  CommandInteractor interactor;
  CommandChannel* c = interactor.RunWithArgs(std::wstring(L"C:\\Windows\\System32\\bcdedit.exe"),
                                             std::vector<std::wstring>{L"/enum", L"{current}"});
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->WaitForExit(INFINITE));
  std::string out = c->ReadOutput();
  EXPECT_NE(out.find("description             Windows 10\r\n"), std::string::npos) << out;
}

TEST_F(Channel, FaultRules) {
  Machine().Set("faults", nlohmann::json::array({
                              {{"tool", "bcdedit"}, {"args", "/DELETE"}, {"exit", 5}, {"output", "no way\r\n"}},
                              {{"tool", "dism"}, {"hang", true}},
                              {{"tool", "netsh"}, {"nostart", true}, {"error", 1260}},
                              {{"tool", "ping"}, {"chunk", 40}, {"chunk_ms", 100}},
                              {{"tool", "shutdown"}, {"exit", 1115}, {"times", 2}},
                          }));
  Ran deleted = Run("bcdedit /delete {current} /f");
  EXPECT_EQ(deleted.exit, 5u);
  EXPECT_EQ(deleted.out, "no way\r\n");
  EXPECT_EQ(Run("bcdedit /enum {current}").exit, 0u);  // the rule's pattern does not match

  CommandInteractor interactor;
  CommandChannel* hang = interactor.RunA("dism /Get-MountedWimInfo");
  ASSERT_NE(hang, nullptr);
  EXPECT_FALSE(hang->WaitForExit(300));
  hang->Close();
  EXPECT_TRUE(hang->HasExited());

  EXPECT_EQ(interactor.RunA("netsh wlan export profile folder=C:\\"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DISABLED_BY_POLICY);

  CommandChannel* ping = interactor.RunA("ping -n 3 10.0.0.1");
  ASSERT_NE(ping, nullptr);
  std::vector<size_t> pieces;
  while (!ping->HasExited() || ping->OutputSize()) {
    if (ping->WaitForOutput(1000)) pieces.push_back(ping->ReadOutput().size());
  }
  EXPECT_EQ(ping->GetExitCode(), 0u);
  ASSERT_GE(pieces.size(), 2u);  // pieces 100 ms apart do not arrive as one
  EXPECT_LE(pieces.front(), 40u);

  EXPECT_EQ(Run("shutdown /a").exit, 1115u);
  EXPECT_EQ(Run("shutdown /a").exit, 1115u);
  EXPECT_EQ(Run("shutdown /a").exit, 1116u);  // the rule is used up, across runs
  EXPECT_NE(Slurp(Path("out/tools.jsonl")).find("{\"tool\":\"shutdown\",\"args\":\"/a\",\"exit\":1116,"),
            std::string::npos);
}

TEST_F(Channel, ToolRulesAreValidated) {
  for (const auto& rule :
       {nlohmann::json{{"tool", "dism"}, {"args", "("}}, nlohmann::json{{"tool", "dism"}, {"chunk", 0}},
        nlohmann::json{{"tool", "dism"}, {"bogus", 1}}}) {
    auto r = qx::test::RunTool("qxmachine", {"set", Machine().Root(), "faults", nlohmann::json::array({rule}).dump()});
    EXPECT_EQ(r.exitCode, 2) << rule.dump();
  }
}

}  // namespace
