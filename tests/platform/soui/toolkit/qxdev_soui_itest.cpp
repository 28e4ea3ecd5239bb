// qxdev soui: the sample layout's rectangles and the program's resource list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "../../../support/run_tool.h"
#include "qx/testing.h"

namespace {

TEST(QxdevSoui, SampleLayout) {
  auto r = qx::test::RunTool("qxdev",
                             {"soui", "layout", QX_SOURCE_DIR "/tests/fixtures/soui/sample.xml", "--size", "400x300"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "- root 0,0,400,300\n"
            "  title text 10,10,380,30\n"
            "  row window 10,45,380,40\n"
            "    btn_ok button 10,45,80,40\n"
            "    - window 90,45,220,0\n"
            "    btn_cancel button 310,45,80,40\n"
            "  box window 10,90,380,200\n"
            "    centre img 180,180,40,20\n"
            "    tail text 300,260,80,20\n");
}

TEST(QxdevSoui, ResourcesInIndexOrderAndUsage) {
  auto r = qx::test::RunTool("qxdev", {"soui", "resources"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "ICON:ICON_LOGO\nPNGGLOBAL:loading_dotted_v3\nPNGGLOBAL:star_grey\nPNGGLOBAL:star_gold\n"
            "PNGGLOBAL:tooltip_arrow\nPNGGLOBAL:bg_border_shadow\nPNGGLOBAL:btn_tip_close\n"
            "UIDEFGLOBAL:global_theme_style\nLAYOUTGLOBAL:dlg_mask\nLAYOUTGLOBAL:XML_TIP\nRESDATA:#200\n"
            "UIDEFGLOBAL:global_skin\nLAYOUT:XML_DLG_TOOLTIP\nLAYOUTGLOBAL:dlg_tooltip\n");
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "layout", "LAYOUT:nosuch"}).exitCode, 1);
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "layout", "x.xml", "--size", "big"}).exitCode, 2);
}

}  // namespace

// The layout becomes a live host: clicks go through the real input path; the screenshot shows
// the box checked, read back by ImageMagick.
TEST(QxdevSoui, RunClicksAndShot) {
  // Its own name: the program also runs on a display at the same time.
  const std::string png = ::testing::TempDir() + std::to_string(getpid()) + "_qxdev_soui_run.png";
  auto r = qx::test::RunTool("qxdev", {"soui", "run", QX_SOURCE_DIR "/tests/fixtures/soui/run.xml", "--click",
                                       "chk_agree", "--click", "btn_ok", "--shot", png});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "event chk_agree 8107\n"
            "event chk_agree 8106\n"
            "event chk_agree 10000\n"
            "event btn_ok 8107\n"
            "event btn_ok 10000\n"
            "shot " +
                png + " 400x300\n");
  // The box sits at the check's left edge, centred vertically (20,20 + 24 high): its middle is ink.
  std::string cmd = "convert '" + png + "' -format '%[pixel:p{26,32}] %[pixel:p{100,150}] %wx%h' info: 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof(buf) - 1, p);
  pclose(p);
  EXPECT_EQ(std::string(buf, n), "srgba(32,32,32,1) srgba(255,255,255,1) 400x300");
}

TEST(QxdevSoui, RunMissingWidgetFails) {
  auto r = qx::test::RunTool("qxdev", {"soui", "run", QX_SOURCE_DIR "/tests/fixtures/soui/run.xml", "--click", "nope"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("nope"), std::string::npos);
}

// Steps run in order, each printing as it happens: a combo box opened by a click shows its list
// on the screen below it, the keys go to the open list, Enter closes it; a message waited for
// comes or the run fails.
TEST(QxdevSoui, RunStepsInOrder) {
  const std::string drop = ::testing::TempDir() + std::to_string(getpid()) + "_qxdev_soui_drop.png";
  auto r = qx::test::RunTool("qxdev", {"soui",
                                       "run",
                                       QX_SOURCE_DIR "/tests/fixtures/soui/lists.xml",
                                       "--uidef",
                                       QX_SOURCE_DIR "/tests/fixtures/soui/lists_uidef.xml",
                                       "--set",
                                       "txt_note",
                                       "text",
                                       "changed",
                                       "--text",
                                       "txt_note",
                                       "--click",
                                       "cbx_pick",
                                       "--screen",
                                       drop,
                                       "--key",
                                       "down",
                                       "--key",
                                       "enter",
                                       "--text",
                                       "cbx_pick",
                                       "--hover",
                                       "txt_note",
                                       "--wait-msg",
                                       "512",
                                       "1000",
                                       "--advance",
                                       "10"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "text txt_note changed\n"
            "event cbx_pick 8107\n"
            "event cbx_pick 19001\n"
            "screen " +
                drop +
                " 1920x1080\n"
                "event - 12000\n"
                "event - 12001\n"
                "event cbx_pick 19000\n"
                "event cbx_pick 10001010\n"
                "event - 8106\n"
                "text cbx_pick Beta\n"
                "message 512\n");
  // The list opens 5 pixels below the box (the UI definition's offset): its selected first row,
  // then the white second one.
  std::string cmd = "convert '" + drop + "' -format '%[pixel:p{200,160}] %[pixel:p{200,190}]' info: 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof(buf) - 1, p);
  pclose(p);
  EXPECT_EQ(std::string(buf, n), "srgba(47,151,255,1) srgba(255,255,255,1)");
}

TEST(QxdevSoui, RunFailsOnAMessageThatNeverComesAndRefusesBadSteps) {
  auto r = qx::test::RunTool("qxdev", {"soui", "run", QX_SOURCE_DIR "/tests/fixtures/soui/lists.xml", "--wait-msg",
                                       "11025", "50", "--text", "cbx_pick"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "") << "the steps after the failed one do not run";
  EXPECT_NE(r.err.find("no message 11025 within 50 ms"), std::string::npos) << r.err;
  const char* lists = QX_SOURCE_DIR "/tests/fixtures/soui/lists.xml";
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "run", lists, "--key", "ctrl+nosuch"}).exitCode, 2);
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "run", lists, "--wait-msg", "x", "10"}).exitCode, 2);
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "run", lists, "--text", "nosuch"}).exitCode, 1);
}

// Typed text and a composition reach the kit's edit; its copy and paste go through the machine's
// clipboard, which a second qxdev reads.
TEST(QxdevSoui, RunComposesAndPastesIntoAnEdit) {
  qx::test::TempMachine machine;
  auto r = qx::test::RunTool("qxdev", {"soui", "run", QX_SOURCE_DIR "/tests/fixtures/soui/edit_run.xml", "--click",
                                       "edt_name", "--type", "Ann", "--compose", "zhong:中", "--key", "ctrl+a", "--key",
                                       "ctrl+c", "--key", "end", "--key", "ctrl+v", "--text", "edt_name"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("event edt_name 10000011\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("text edt_name Ann中Ann中\n"), std::string::npos) << r.out;
  EXPECT_EQ(qx::test::RunTool("qxdev", {"clipboard", "get"}).out, "Ann中\n");
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "run", "x.xml", "--compose", "nocolon"}).exitCode, 2);
}
