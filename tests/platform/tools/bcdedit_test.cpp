#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "qx/bcd.h"
#include "qx/disks.h"
#include "tool_machine.h"

namespace {

using qx::test::Ran;

class Bcdedit : public qx::test::ToolMachine {
 protected:
  // The ESP's store path as the EFI helpers find it: the volume GUID path.
  std::string EspStore() {
    qx::disks::State state;
    std::string error;
    EXPECT_TRUE(qx::disks::Load(Machine().Root(), &state, &error));
    for (const auto& v : state.Find(0)->volumes)
      if (v.folder.rfind("volumes/", 0) == 0) return "\\\\?\\Volume" + v.guid + "\\EFI\\Microsoft\\Boot\\BCD";
    return "";
  }

  // The ids of displayorder and the description of one entry, read the way the boot menu reads them.
  std::vector<std::string> DisplayOrder() {
    std::vector<std::string> ids;
    std::istringstream in(Run("bcdedit").out);
    std::string line;
    bool inList = false;
    while (std::getline(in, line)) {
      if (!inList && line.rfind("displayorder", 0) != 0) continue;
      if (inList && (line.empty() || line[0] != ' ')) break;
      inList = true;
      ids.push_back(line.substr(line.find('{'), line.find('}') - line.find('{') + 1));
    }
    return ids;
  }
  std::string Description(const std::string& id) {
    std::istringstream in(Run("bcdedit /enum " + id).out);
    std::string line, description;
    while (std::getline(in, line))
      if (line.rfind("description", 0) == 0) {
        description = line.size() > 24 ? line.substr(24) : "";
        if (!description.empty() && description.back() == '\r') description.pop_back();
      }
    return description;
  }
  std::string Created(const Ran& r) {
    std::smatch m;
    std::regex re("The entry (\\{[0-9a-f-]{36}\\}) was successfully created\\.\r\n");
    EXPECT_TRUE(std::regex_match(r.out, m, re)) << r.out;
    return m.size() > 1 ? m[1].str() : "";
  }
};

TEST_F(Bcdedit, TheRamdiskEntryLinesWithAndWithoutTheEspStore) {
  for (std::string store : {std::string(), "/store " + EspStore() + " "}) {
    const std::string g1 = "{0A1B2C3D-1111-2222-3333-444455556666}";
    const std::string g2 =
        store.empty() ? "{0A1B2C3D-AAAA-BBBB-CCCC-DDDDEEEEFFFF}" : "{1A1B2C3D-AAAA-BBBB-CCCC-DDDDEEEEFFFF}";
    const std::string g1s = store.empty() ? g1 : "{1A1B2C3D-1111-2222-3333-444455556666}";
    struct Row {
      std::string line;
      unsigned exit;
    } rows[] = {
        {"/delete " + g2 + " /f", 1},  // not there yet on a first run
        {"/create " + g2 + " /d \"Qingxiu PE Online Install Mode\" /device", 0},
        {"/set " + g2 + " ramdisksdidevice partition=C:", 0},
        {"/set " + g2 + " ramdisksdipath \\$$QXReNewSystemPE$$\\boot.sdi", 0},
        {"/create " + g1s + " /d \"Qingxiu Windows PE\" /application osloader", 0},
        {"/set " + g1s + " device ramdisk=[C:]\\$$QXReNewSystemPE$$\\pe.wim," + g2, 0},
        {"/set " + g1s + " osdevice ramdisk=[C:]\\$$QXReNewSystemPE$$\\pe.wim," + g2, 0},
        {"/set " + g1s + " systemroot \\windows", 0},
        {"/set " + g1s + " detecthal Yes", 0},
        {"/set " + g1s + " winpe Yes", 0},
        {"/set " + g1s + " ems No", 0},
        {"/bootsequence " + g1s, 0},
    };
    for (const Row& r : rows) {
      Ran ran = Run("bcdedit " + store + r.line);
      EXPECT_EQ(ran.exit, r.exit) << r.line << "\n" << ran.out;
      if (r.exit == 0 && r.line.rfind("/create", 0) != 0) {
        EXPECT_EQ(ran.out, "The operation completed successfully.\r\n") << r.line;
      }
    }
    auto lower = [](std::string s) {
      for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    Ran entry = Run("bcdedit /enum " + g1s);
    EXPECT_EQ(entry.out,
              "\r\nWindows Boot Loader\r\n-------------------\r\n"
              "identifier              " +
                  lower(g1s) +
                  "\r\n"
                  "device                  ramdisk=[C:]\\$$QXReNewSystemPE$$\\pe.wim," +
                  lower(g2) +
                  "\r\n"
                  "description             Qingxiu Windows PE\r\n"
                  "osdevice                ramdisk=[C:]\\$$QXReNewSystemPE$$\\pe.wim," +
                  lower(g2) +
                  "\r\n"
                  "systemroot              \\windows\r\n"
                  "detecthal               Yes\r\n"
                  "winpe                   Yes\r\n"
                  "ems                     No\r\n");
    Ran options = Run("bcdedit /enum " + g2);
    EXPECT_NE(options.out.find("\r\nDevice options\r\n--------------\r\n"), std::string::npos);
    EXPECT_NE(options.out.find("ramdisksdipath          \\$$QXReNewSystemPE$$\\boot.sdi\r\n"), std::string::npos);
    EXPECT_NE(Run("bcdedit /enum {bootmgr}").out.find("bootsequence            " + lower(g1s) + "\r\n"),
              std::string::npos);
  }
}

TEST_F(Bcdedit, EntriesValuesAndFailures) {
  std::string id = Created(Run("bcdedit /create /d \"Test PE\" /application osloader"));
  struct Row {
    std::string line;
    unsigned exit;
    std::string out;
  } rows[] = {
      {"bcdedit /displayorder " + id + " /addlast", 0, "The operation completed successfully.\r\n"},
      {"bcdedit /set " + id + " locale zh-CN", 0, "The operation completed successfully.\r\n"},
      {"bcdedit /deletevalue " + id + " locale", 0, "The operation completed successfully.\r\n"},
      {"bcdedit /deletevalue " + id + " locale", 1,
       "An error occurred while attempting to delete the specified data element.\r\nElement not found.\r\n"},
      {"bcdedit /set " + id + " winpe maybe", 1, "The parameter is incorrect.\r\n"},
      {"bcdedit /set " + id + " nosuchelement 1", 1, "The parameter is incorrect.\r\n"},
      {"bcdedit /frobnicate", 1, "The parameter is incorrect.\r\n"},
      {"bcdedit /create /d \"No type\"", 1, "The parameter is incorrect.\r\n"},
      {"bcdedit /set {00000000-0000-0000-0000-000000000001} winpe Yes", 1,
       "An error occurred while attempting to reference the specified entry.\r\n"
       "The system cannot find the file specified.\r\n"},
      {"bcdedit /delete {current}", 1,
       "An error occurred while attempting to delete the specified entry.\r\nThe parameter is incorrect.\r\n"},
      {"bcdedit /delete {bootmgr}", 1,
       "An error occurred while attempting to delete the specified entry.\r\nThe parameter is incorrect.\r\n"},
      {"bcdedit /default " + id, 0, "The operation completed successfully.\r\n"},
      {"bcdedit /bootsequence " + id, 0, "The operation completed successfully.\r\n"},
      {"bcdedit /delete " + id, 0, "The operation completed successfully.\r\n"},
      {"bcdedit /delete " + id, 1,
       "An error occurred while attempting to delete the specified entry.\r\n"
       "The system cannot find the file specified.\r\n"},
  };
  for (const Row& r : rows) {
    Ran ran = Run(r.line);
    EXPECT_EQ(ran.exit, r.exit) << r.line;
    EXPECT_EQ(ran.out, r.out) << r.line;
  }
  // The deleted entry left every list of the manager.
  std::string manager = Run("bcdedit /enum {bootmgr}").out;
  EXPECT_EQ(manager.find(id), std::string::npos) << manager;
  EXPECT_EQ(manager.find("bootsequence"), std::string::npos);
  EXPECT_EQ(manager.find("default "), std::string::npos);
  EXPECT_EQ(DisplayOrder(), std::vector<std::string>{"{current}"});
}

TEST_F(Bcdedit, TheActiveListAsTheBootMenuReadsIt) {
  std::string a = Created(Run("bcdedit /create /d \"First extra\" /application osloader"));
  std::string b = Created(Run("bcdedit /create /d \"Second extra\" /application osloader"));
  ASSERT_EQ(Run("bcdedit /displayorder {current} " + a + " " + b).exit, 0u);
  EXPECT_EQ(DisplayOrder(), (std::vector<std::string>{"{current}", a, b}));
  EXPECT_EQ(Description("{current}"), "Windows 10");
  EXPECT_EQ(Description(b), "Second extra");
  std::string out = Run("bcdedit").out;
  EXPECT_NE(out.find("displayorder            {current}\r\n                        " + a +
                     "\r\n                        " + b + "\r\n"),
            std::string::npos)
      << out;
  // Entries outside the display order are left out of the active list.
  Created(Run("bcdedit /create /d \"Hidden\" /application osloader"));
  EXPECT_EQ(Run("bcdedit").out.find("Hidden"), std::string::npos);
  EXPECT_NE(Run("bcdedit /enum all").out.find("Hidden"), std::string::npos);
}

TEST_F(Bcdedit, TenParallelCreatesMakeTenEntries) {
  std::vector<std::thread> threads;
  std::vector<std::string> ids(10);
  for (int i = 0; i < 10; ++i)
    threads.emplace_back(
        [&, i] { ids[i] = Created(Run("bcdedit /create /d \"E" + std::to_string(i) + "\" /device")); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 10u);
  std::string all = Run("bcdedit /enum all").out;
  for (const auto& id : ids) EXPECT_NE(all.find("identifier              " + id), std::string::npos) << id;
}

TEST_F(Bcdedit, StoresThatCannotBeOpened) {
  std::string system = Path(qx::bcd::kSystemStore);
  std::string before = Slurp(system);
  std::ofstream(Path("drives/C/broken.bcd")) << "{ not a store";
  std::ofstream(Path("drives/C/empty.bcd")) << "{\"objects\": {}}";
  struct Row {
    std::string line;
    std::string cause;
  } rows[] = {
      {"bcdedit /store C:\\broken.bcd /create /d x /device", "The configuration registry database is corrupt."},
      {"bcdedit /store C:\\missing.bcd /enum all", "The system cannot find the file specified."},
  };
  for (const Row& r : rows) {
    Ran ran = Run(r.line);
    EXPECT_EQ(ran.exit, 1u) << r.line;
    EXPECT_EQ(ran.out, "The boot configuration data store could not be opened.\r\n" + r.cause + "\r\n") << r.line;
  }
  EXPECT_EQ(Slurp(Path("drives/C/broken.bcd")), "{ not a store");
  // {current} belongs to the system store only.
  EXPECT_EQ(Run("bcdedit /store C:\\empty.bcd /enum {current}").exit, 1u);
  EXPECT_EQ(Slurp(system), before);

  std::ofstream(system, std::ios::trunc) << "garbage";
  EXPECT_EQ(Run("bcdedit /create /d x /device").exit, 1u);
  EXPECT_EQ(Slurp(system), "garbage");
}

TEST(BcdSeed, BiosMachinesKeepTheMarkerOnSystemReserved) {
  std::string dir = std::filesystem::temp_directory_path().string() + "/qxtools-bios-" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/machine.json") << "{\"firmware\": \"bios\"}";
  ASSERT_EQ(qx::test::RunTool("qxmachine", {"init", dir}).exitCode, 0);
  std::string volume = qx::bcd::SystemPartitionFolder(dir);
  ASSERT_FALSE(volume.empty());
  EXPECT_EQ(qx::test::ToolMachine::Slurp(volume + "/Boot/BCD"), qx::bcd::MarkerText());
  EXPECT_FALSE(std::filesystem::exists(volume + "/EFI"));
  auto store = nlohmann::json::parse(qx::test::ToolMachine::Slurp(dir + "/bcd/BCD"));
  EXPECT_EQ(store["objects"][store["current"].get<std::string>()]["elements"]["path"],
            "\\Windows\\system32\\winload.exe");
  std::filesystem::remove_all(dir);
}

TEST_F(Bcdedit, UnelevatedIsRefused) {
  Make({{"user", {{"elevated", false}}}});
  Ran ran = Run("bcdedit /enum all");
  EXPECT_EQ(ran.exit, 1u);
  EXPECT_EQ(ran.out, "The boot configuration data store could not be opened.\r\nAccess is denied.\r\n");
}

}  // namespace
