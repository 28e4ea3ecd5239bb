// qxmachine boot: the next start over a store that the bcdedit stand-in wrote, as the boot entry
// stage writes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../platform/tools/tool_machine.h"
#include "qx/bcd.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

const std::string kG1 = "{0a1b2c3d-1111-2222-3333-444455556666}";
const std::string kG2 = "{0a1b2c3d-aaaa-bbbb-cccc-ddddeeeeffff}";

class QxmachineBoot : public qx::test::ToolMachine {
 protected:
  qx::test::ToolResult Boot() { return qx::test::RunTool("qxmachine", {"boot", Machine().Root()}); }

  // The ramdisk entry {g1} with its device options {g2}, next in the boot sequence, and its files.
  void RamdiskEntry() {
    const std::string wim = "[C:]\\$$QXReNewSystemPE$$\\pe.wim," + kG2;
    for (const std::string& line :
         {"/create " + kG2 + " /d \"Qingxiu PE Online Install Mode\" /device",
          "/set " + kG2 + " ramdisksdidevice partition=C:",
          "/set " + kG2 + " ramdisksdipath \\$$QXReNewSystemPE$$\\boot.sdi",
          "/create " + kG1 + " /d \"Qingxiu Windows PE\" /application osloader",
          "/set " + kG1 + " device ramdisk=" + wim, "/set " + kG1 + " osdevice ramdisk=" + wim, "/bootsequence " + kG1})
      EXPECT_EQ(Run("bcdedit " + line).exit, 0u) << line;
    fs::create_directories(Path("drives/C/$$QXReNewSystemPE$$"));
    std::ofstream(Path("drives/C/$$QXReNewSystemPE$$/pe.wim")) << "wim";
    std::ofstream(Path("drives/C/$$QXReNewSystemPE$$/boot.sdi")) << "sdi";
  }
  std::string Store() { return Slurp(Path(qx::bcd::kSystemStore)); }
};

TEST_F(QxmachineBoot, TheSequenceStartsOnceThenTheDefaultAgain) {
  const std::string before = Store();
  auto plain = Boot();
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.out, "boot {current} Windows 10\n");
  EXPECT_EQ(Store(), before) << "a start without a sequence changes nothing";

  RamdiskEntry();
  auto pe = Boot();
  EXPECT_EQ(pe.exitCode, 0) << pe.err;
  EXPECT_EQ(pe.out, "boot " + kG1 + " Qingxiu Windows PE\n");
  EXPECT_EQ(Run("bcdedit /enum {bootmgr}").out.find("bootsequence"), std::string::npos);
  auto after = Boot();
  EXPECT_EQ(after.out, "boot {current} Windows 10\n");
}

// A missing file stops the start; the sequence is spent all the same, as the boot manager clears it.
TEST_F(QxmachineBoot, AMissingFileFailsTheStart) {
  RamdiskEntry();
  const struct {
    const char* what;
    std::string remove;  // machine-relative
    std::string line;
  } rows[] = {
      {"the image", "drives/C/$$QXReNewSystemPE$$/pe.wim", "boot failed: C:\\$$QXReNewSystemPE$$\\pe.wim missing"},
      {"the ramdisk file", "drives/C/$$QXReNewSystemPE$$/boot.sdi",
       "boot failed: C:\\$$QXReNewSystemPE$$\\boot.sdi missing"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string kept = Slurp(Path(r.remove));
    fs::remove(Path(r.remove));
    EXPECT_EQ(Run("bcdedit /bootsequence " + kG1).exit, 0u);
    auto failed = Boot();
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "boot " + kG1 + " Qingxiu Windows PE\n" + r.line + "\n");
    EXPECT_EQ(Boot().out, "boot {current} Windows 10\n");
    std::ofstream(Path(r.remove)) << kept;
  }
  EXPECT_EQ(Run("bcdedit /delete " + kG2 + " /f").exit, 0u);
  EXPECT_EQ(Run("bcdedit /bootsequence " + kG1).exit, 0u);
  auto noOptions = Boot();
  EXPECT_EQ(noOptions.exitCode, 1);
  EXPECT_EQ(noOptions.out, "boot " + kG1 + " Qingxiu Windows PE\nboot failed: " + kG2 + " missing\n");
}

}  // namespace
