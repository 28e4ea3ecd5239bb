// Driver files: the steps of qxdev soui run a line each, in-modal blocks inside a dialog's loop
// (open already or awaited for 60 s of the clock), wait-shown, machine-relative pictures, and a
// log that shows every line and its result while a failed line leaves the run going on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_support.h"
#include "qx/machine.h"
#include "qx/testing.h"

namespace toolkittest {
namespace {

namespace fs = std::filesystem;

class DriverFileTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    owner_.onOpen = [this] {
      Dialog dialog;
      dialog.Layout("Driver Dialog");
      dialog.onOk = [](Dialog* d) { d->EndDialog(IDOK); };
      codes_.push_back(static_cast<int>(dialog.DoModal(owner_.m_hWnd)));
    };
    Show(owner_,
         "<button name='btn_open' pos='10,10' size='80,30'/><text name='lbl' pos='10,50' size='80,20'>label</text>");
  }
  // Runs the file's lines until no step waits; the log's lines.
  std::vector<std::string> Run(const std::string& text, std::function<void()> meanwhile = nullptr) {
    const std::string file = OwnTempFile("steps.txt"), log = OwnTempFile("driver.log");
    std::ofstream(file) << text;
    fs::remove(log);
    drv::RunDriverFile(file, log);
    if (meanwhile) meanwhile();
    while (drv::StepsPending()) drv::PumpUntilIdle();
    drv::PumpUntilIdle();
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("driver ", 0) != 0) lines.push_back(line);
    return lines;
  }

  qx::test::TempMachine machine_{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  Owner owner_;
  std::vector<int> codes_;
};

using Lines = std::vector<std::string>;

TEST_F(DriverFileTest, EachLineIsAStepLoggedWithItsResultAndAFailureGoesOn) {
  Lines log =
      Run("# a comment\n"
          "\n"
          "text lbl\n"
          "click btn_none\n"
          "frobnicate lbl\n"
          "advance 10x\n"
          "set lbl text \"two words\"\r\n"
          "text lbl\n");
  EXPECT_EQ(log, (Lines{"5: frobnicate lbl: refused: not a step, or not its words",
                        "6: advance 10x: refused: the --advance milliseconds '10x' is not a number", "3: text lbl",
                        "3: text lbl label", "3: ok", "4: click btn_none", "4: failed: no visible widget btn_none",
                        "7: set lbl text \"two words\"", "7: ok", "8: text lbl", "8: text lbl two words", "8: ok",
                        "end of the driver file"}));
}

TEST_F(DriverFileTest, InModalRunsItsBlockInsideTheDialogAndTheRestAfterIt) {
  struct Case {
    const char* what;
    bool openFirst;  // the dialog opens from the line before the block, else later on its own
  } cases[] = {{"a dialog a line opens", true}, {"a dialog that opens later", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    codes_.clear();
    const std::string open = c.openFirst ? "click btn_open\n" : "";
    Lines log = Run(open + "in-modal \"Driver Dialog\"\ntext btn_ok\nclick btn_ok\nend\ntext lbl\n", [&] {
      if (c.openFirst) return;
      drv::PumpUntilIdle();  // the block waits for the dialog now
      drv::Advance(30000);
      owner_.onOpen();
    });
    const int at = c.openFirst ? 2 : 1;
    Lines expected = {std::to_string(at) + ": in-modal \"Driver Dialog\"",
                      std::to_string(at + 1) + ": text btn_ok",
                      std::to_string(at + 1) + ": text btn_ok ",
                      std::to_string(at + 1) + ": ok",
                      std::to_string(at + 2) + ": click btn_ok",
                      std::to_string(at + 2) + ": ok",
                      std::to_string(at) + ": closed",
                      std::to_string(at + 4) + ": text lbl",
                      std::to_string(at + 4) + ": text lbl label",
                      std::to_string(at + 4) + ": ok",
                      "end of the driver file"};
    if (c.openFirst) expected.insert(expected.begin(), {"1: click btn_open"});
    if (c.openFirst) expected.insert(expected.begin() + 8, "1: ok");  // the click's step ends with its dialog
    EXPECT_EQ(log, expected);
    EXPECT_EQ(codes_, std::vector<int>{IDOK});
  }
}

TEST_F(DriverFileTest, ADialogThatNeverComesFailsAfterSixtySecondsOfTheClock) {
  Lines log = Run("in-modal LAYOUT:never\nclick btn_ok\nend\ntext lbl\n", [] {
    drv::PumpUntilIdle();
    drv::Advance(59999);
    drv::Advance(1);
  });
  EXPECT_EQ(log, (Lines{"1: in-modal LAYOUT:never", "1: failed: no dialog LAYOUT:never within 60000 ms", "4: text lbl",
                        "4: text lbl label", "4: ok", "end of the driver file"}));
}

TEST_F(DriverFileTest, WaitShownAndPicturesInsideTheMachine) {
  SetWindowTextW(owner_.m_hWnd, L"Owner Window");
  Lines log =
      Run("wait-shown \"Owner Window\" 100\n"
          "wait-shown Nowhere 100\n"
          "shot out/owner.png\n"
          "shot ../owner.png\n"
          "screen /tmp/screen.png\n");
  const std::string png = qx::machine::HostPath("out/owner.png");
  EXPECT_EQ(
      log, (Lines{"1: wait-shown \"Owner Window\" 100", "1: ok", "2: wait-shown Nowhere 100",
                  "2: failed: not shown within 100 ms", "3: shot out/owner.png", "3: shot " + png + " 400x300", "3: ok",
                  "4: shot ../owner.png", "4: failed: cannot write ../owner.png", "5: screen /tmp/screen.png",
                  "5: failed: cannot write /tmp/screen.png", "end of the driver file"}));
  EXPECT_TRUE(fs::exists(png));
  EXPECT_FALSE(fs::exists(machine_.Root() + "/../owner.png"));
}

}  // namespace
}  // namespace toolkittest
