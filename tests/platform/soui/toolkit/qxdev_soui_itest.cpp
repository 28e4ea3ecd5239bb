// qxdev soui: the sample layout's rectangles and the program's resource list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../../support/own_display.h"
#include "../../../support/qxdev_child.h"
#include "../../../support/run_tool.h"
#include "qx/testing.h"
#include "test_paths.h"

namespace {

// What ImageMagick's convert prints for the picture, after the operations, with the -format text.
std::string Convert(const std::string& png, const std::string& format, const std::string& operations = "") {
  FILE* p = popen(("convert '" + png + "' " + operations + " -format '" + format + "' info: 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof(buf) - 1, p);
  pclose(p);
  return std::string(buf, n);
}

TEST(QxdevSoui, SampleLayout) {
  auto r = qx::test::RunTool(
      "qxdev", {"soui", "layout", qx::test::SourceDir() + "/tests/fixtures/soui/sample.xml", "--size", "400x300"});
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
  std::string system;
  for (const char* name :
       {"BORDER",          "CHECKBOX",      "RADIO",        "FOCUS_CHECKBOX", "FOCUS_RADIO", "BTN_NORMAL",
        "BTN_CLOSE",       "BTN_MINIMIZE",  "BTN_MAXIMIZE", "BTN_RESTORE",    "SCROLLBAR",   "DROPBTN",
        "EDIT_BORDER",     "COMBO_BORDER",  "TREE_TOGGLE",  "TREE_CHECKBOX",  "TREE_LINES",  "TAB_PAGE",
        "HEADER",          "HEADER_SORT",   "SPLIT_VERT",   "SPLIT_HORZ",     "PROG_BKGND",  "PROG_BAR",
        "VERT_PROG_BKGND", "VERT_PROG_BAR", "SLIDER_RAIL",  "SLIDER_THUMB",   "MENU_BORDER", "ICONS",
        "WND_BKGND",       "LIST_ITEM",     "SPIN_DOWN",    "SPIN_UP"})
    system += std::string("PNGSYSTEM:SYS_") + name + "\n";
  std::string hardware = "PNG:PNG_HARDWARE_INFO_BTN_BACK\n";
  for (const char* name :
       {"SYSTEM", "MAIN_BOARD", "BIOS_DATE", "COMPUTER", "CPU", "BIOS_VERSION", "MEM", "GPU", "NETWORK_CARD", "DISK"})
    hardware += std::string("PNG:PNG_HARDWARE_INFO_ICON_") + name + "\n";
  std::string dialogs;
  for (const char* name :
       {"CUSTOM_TEXT", "PROTOCOL", "SUCCESS", "ERROR_NETWORK", "WELCOME", "RUN_LIST_KEY", "BCD_MENU"})
    dialogs += std::string("LAYOUT:XML_DLG_") + name + "\n";
  dialogs += "LAYOUT:XML_CLEAN_CACHE_TIP\nLAYOUT:XML_FORMAT_TIP\n";
  for (const char* name : {"PAGE_ONLINE_RENEW_SELECT_WORK", "PAGE_ONLINE_RENEW_DOWNLOAD",
                           "PAGE_ONLINE_RENEW_START_RENEW", "DLG_SELECT_SYSTEM", "PAGE_ONLINE_RENEW_ENV_TEST"})
    dialogs += std::string("LAYOUT:XML_") + name + "\n";
  std::string udiskPages;
  for (const char* name : {"STATUS_STEP_SELECT01", "STATUS_STEP_DOWNLOAD02", "STATUS_STEP_RENEW03", "SELECT_WORK",
                           "ERROR", "DOWNLOAD", "START_RENEW"})
    udiskPages += std::string("LAYOUT:XML_PAGE_UDISK_RENEW_") + name + "\n";
  std::string onlineArt;
  for (const char* name : {"ICON_ERROR_TIP", "ICON_WARNING", "SUCCESS_AD", "DASHBOARD_LOADING", "ANIMATE_BTN_RENEW",
                           "ICON_START_RENEW_TIP"})
    onlineArt += std::string("PNG:PNG_") + name + "\n";
  std::string selectArt = "PNG:PNG_SYSTEM_IMAGE_LOADING\nPNG:PNG_TIP_REASON\nPNG:PNG_ICON_REFRESH\n";
  for (const char* name :
       {"PROFESSIONAL", "ENTERPRISE", "HOME", "EDUCATION", "ULTIMATE", "WIN7", "WIN8", "WIN10", "WIN11"})
    selectArt += std::string("PNG:PNG_SYSTEM_") + name + "\nPNG:PNG_SYSTEM_" + name + "_DISABLE\n";
  std::string captionArt;
  for (const char* name : {"btn_caption_menu", "btn_caption_min", "btn_caption_max", "btn_caption_restore",
                           "btn_caption_close", "head_default", "icon_website", "icon_kefu", "icon_download",
                           "icon_website_white", "icon_kefu_white", "icon_download_white"})
    captionArt += std::string("PNGGLOBAL:") + name + "\n";
  std::string navigation;
  for (const char* name : {"NAV_ONLINE_RENEW", "NAV_UDISK_RENEW", "ICON_UDISK_INSTALL", "ICON_UDISK_ERROR",
                           "ICON_UDISK_FINISH", "NAV_TOOLBOX"})
    navigation += std::string("PNG:PNG_") + name + "\n";
  for (const char* name : {"EMPTY", "LOAD_FAILED", "NETWORK_UNUSABLE"})
    navigation += std::string("PNG:PNG_TOOLBOX_") + name + "\n";
  std::string dialogArt;
  for (const char* name :
       {"CHKBOX_PROTOCOL",  "IC_TIP",           "PROTOCOL_TIP",       "INSTALL_SUCCESS",     "SUCCESS_AD1",
        "SUCCESS_AD2",      "BG_ERROR_NETWORK", "ERROR_NETWORK_ICON", "ERROR_NETWORK_ARROW", "ERROR_NETWORK_QCODE",
        "BTN_COMPUTER_DIY", "BTN_NOTEBOOK",     "BTN_BRAND_COMPUTER", "ENV_ICON_ONE",        "ENV_ICON_TWO",
        "ENV_ICON_THREE",   "ENV_ICON_FOUR",    "ENV_SUCCESS",        "DOWNLOAD_FILE",       "DOWNLOAD_SYSTEM"})
    dialogArt += std::string("PNG:PNG_") + name + "\n";
  EXPECT_EQ(r.out,
            "UIDEF:XML_INIT\nvalues:string\nvalues:color\nvalues:skin\nvalues:style\n"
            "ICON:ICON_LOGO\nPNGGLOBAL:COLOR_WHITE\nPNGGLOBAL:COLOR_GRAY\nPNGGLOBAL:BG_MENU\n"
            "PNGGLOBAL:loading_dotted_v3\nPNGGLOBAL:wke_loading\nPNGGLOBAL:star_grey\nPNGGLOBAL:star_gold\n"
            "PNGGLOBAL:tooltip_arrow\nPNGGLOBAL:gs_bg_menu_round\nPNGGLOBAL:gs_bg_round_item\n"
            "PNGGLOBAL:bg_border_shadow\nPNGGLOBAL:btn_tip_close\nPNGGLOBAL:BTN_MAIN_CLOSE\n" +
                captionArt +
                "RESDATA:#200\nRESDATA:#201\nRESDATA:#202\nXML:SYS_XML_SKIN\nXML:SYS_XML_EDITMENU\nXML:SYS_XML_MSGBOX\n"
                "UIDEFGLOBAL:global_skin\nUIDEFGLOBAL:global_style\nUIDEFGLOBAL:global_theme_style\n"
                "UIDEFGLOBAL:global_color\nLANGGLOBAL:en\n"
                "LAYOUT:XML_PAGE_ONLINE_RENEW_ERROR\nLAYOUT:XML_PAGE_ONLINE_RENEW_DASHBOARD\n"
                "LAYOUT:XML_DLG_TOOLTIP\nLAYOUT:XML_DLG_HARDWARE_INFO\nLAYOUT:XML_MAINWND\n"
                "LAYOUT:XML_PAGE_ONLINE_RENEW\nLAYOUT:XML_PAGE_UDISK_RENEW\n" +
                udiskPages + "LAYOUT:XML_PAGE_TOOLBOX\n" + dialogs + onlineArt + hardware + navigation + selectArt +
                dialogArt +
                "LAYOUTGLOBAL:dlg_tooltip\nLAYOUTGLOBAL:menu_caption_ovs\n"
                "LAYOUTGLOBAL:dlg_mask\nLAYOUTGLOBAL:XML_TIP\nLAYOUTGLOBAL:XML_WKEDLG\nLAYOUTGLOBAL:XML_WKEDLG_v3\n"
                "LAYOUTGLOBAL:XML_DLG_QQ_LOGIN\nLAYOUTGLOBAL:part_main_caption\nLAYOUTGLOBAL:part_main_bottom\n"
                "LAYOUTGLOBAL:part_main_bottom_ovs\nSMENUEX:menu\n" +
                system);
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "layout", "LAYOUT:nosuch"}).exitCode, 1);
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "layout", "x.xml", "--size", "big"}).exitCode, 2);
}

// The menu's loop runs the steps after --menu: keys choose, the host prints the WM_COMMAND it
// gets and what tracking answered.
TEST(QxdevSoui, RunMenuKeysChooseAndSubmenusOpenBesideTheirParent) {
  const std::string fixtures = qx::test::SourceDir() + "/tests/fixtures/soui/";
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> lines;  // in this order among the output's lines
  } const cases[] = {
      {"returned",
       {"--menu", fixtures + "menu.xml", "100,100", "0x100", "--key", "down", "--key", "down", "--key", "enter"},
       {"menu 4"}},
      {"sent from the submenu",
       {"--menu", fixtures + "menu.xml", "100,100", "0", "--key", "down", "--key", "down", "--key", "down", "--key",
        "right", "--key", "enter"},
       {"command 21", "menu 1"}},
      {"dismissed", {"--menu", fixtures + "menu.xml", "100,100", "0", "--key", "esc"}, {"command 0", "menu 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"soui", "run", fixtures + "menu_host.xml"};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    auto r = qx::test::RunTool("qxdev", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    size_t at = 0;
    for (const std::string& line : c.lines) {
      size_t found = r.out.find(line + "\n", at);
      EXPECT_NE(found, std::string::npos) << line << " in " << r.out;
      if (found != std::string::npos) at = found;
    }
  }
  EXPECT_EQ(
      qx::test::RunTool("qxdev", {"soui", "run", fixtures + "menu_host.xml", "--menu", "m.xml", "1;1", "0"}).exitCode,
      2);
}

}  // namespace

// The layout becomes a live host: clicks go through the real input path; the screenshot shows
// the box checked, read back by ImageMagick.
TEST(QxdevSoui, RunClicksAndShot) {
  // Its own name: the program also runs on a display at the same time.
  const std::string png = ::testing::TempDir() + std::to_string(getpid()) + "_qxdev_soui_run.png";
  auto r = qx::test::RunTool("qxdev", {"soui", "run", qx::test::SourceDir() + "/tests/fixtures/soui/run.xml", "--click",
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
  // The box sits at the check's left edge, centred vertically (20,20 + 24 high), drawn by the
  // program's system skin in its checked state: filled with the check's blue.
  EXPECT_EQ(Convert(png, "%[pixel:p{32,36}] %[pixel:p{100,150}] %wx%h"),
            "srgba(47,151,255,1) srgba(255,255,255,1) 400x300");
}

TEST(QxdevSoui, RunMissingWidgetFails) {
  auto r = qx::test::RunTool(
      "qxdev", {"soui", "run", qx::test::SourceDir() + "/tests/fixtures/soui/run.xml", "--click", "nope"});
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
                                       qx::test::SourceDir() + "/tests/fixtures/soui/lists.xml",
                                       "--uidef",
                                       qx::test::SourceDir() + "/tests/fixtures/soui/lists_uidef.xml",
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
  EXPECT_EQ(Convert(drop, "%[pixel:p{200,160}] %[pixel:p{200,190}]"), "srgba(47,151,255,1) srgba(255,255,255,1)");
}

TEST(QxdevSoui, RunFailsOnAMessageThatNeverComesAndRefusesBadSteps) {
  auto r = qx::test::RunTool("qxdev", {"soui", "run", qx::test::SourceDir() + "/tests/fixtures/soui/lists.xml",
                                       "--wait-msg", "11025", "50", "--text", "cbx_pick"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "") << "the steps after the failed one do not run";
  EXPECT_NE(r.err.find("no message 11025 within 50 ms"), std::string::npos) << r.err;
  const std::string lists = qx::test::SourceDir() + "/tests/fixtures/soui/lists.xml";
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "run", lists, "--key", "ctrl+nosuch"}).exitCode, 2);
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "run", lists, "--wait-msg", "x", "10"}).exitCode, 2);
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "run", lists, "--text", "nosuch"}).exitCode, 1);
}

// The gallery's progress bar: the toolkit's built-in skins draw its bar over 62 % of the rail.
TEST(QxdevSoui, TheGallerysProgressBarIsDrawnByTheBuiltInSkins) {
  const std::string png = ::testing::TempDir() + std::to_string(getpid()) + "_qxdev_gallery.png";
  auto r = qx::test::RunTool(
      "qxdev", {"soui", "run", qx::test::SourceDir() + "/tools/qxdev/samples/gallery.xml", "--shot", png});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The bar ends at 20 + 62 % of 480 = 317; the rail goes on to 500.
  EXPECT_EQ(Convert(png, "%[pixel:p{100,185}] %[pixel:p{310,185}] %[pixel:p{330,185}] %[pixel:p{450,185}]"),
            "srgba(51,102,204,1) srgba(51,102,204,1) srgba(221,227,234,1) srgba(221,227,234,1)");
}

// Typed text and a composition reach the kit's edit; its copy and paste go through the machine's
// clipboard, which a second qxdev reads.
TEST(QxdevSoui, RunComposesAndPastesIntoAnEdit) {
  qx::test::TempMachine machine;
  auto r =
      qx::test::RunTool("qxdev", {"soui", "run", qx::test::SourceDir() + "/tests/fixtures/soui/edit_run.xml", "--click",
                                  "edt_name", "--type", "Ann", "--compose", "zhong:中", "--key", "ctrl+a", "--key",
                                  "ctrl+c", "--key", "end", "--key", "ctrl+v", "--text", "edt_name"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("event edt_name 10000011\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("text edt_name Ann中Ann中\n"), std::string::npos) << r.out;
  EXPECT_EQ(qx::test::RunTool("qxdev", {"clipboard", "get"}).out, "Ann中\n");
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "run", "x.xml", "--compose", "nocolon"}).exitCode, 2);
}

// The tip dialog over the window base: each of its three buttons answers, and the screen shows
// the host under its mask with the dialog in the middle of it.
TEST(QxdevSoui, RunTipOverTheWindowBaseAnswersWithEachButton) {
  qx::test::TempMachine machine;
  const std::string bases = qx::test::SourceDir() + "/tests/fixtures/soui/bases.xml";
  struct Case {
    const char* button;
    const char* code;
  } cases[] = {{"btn_ok", "1"}, {"btn_no", "2"}, {"btn_close", "8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    const std::string png = ::testing::TempDir() + std::to_string(getpid()) + "_qxdev_tip_" + c.button + ".png";
    auto r = qx::test::RunTool("qxdev", {"soui", "run", bases, "--base", "wnd", "--tip",
                                         "提示|是否关闭客户端?|确定|取消", "--screen", png, "--click", c.button});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "event - 15000\nscreen " + png + " 1920x1080\nevent " + c.button + " 8107\nevent " + c.button +
                         " 10000\ntip " + c.code + "\n");
    // White under #33333388 at both ends of the host; the mask's clear border keeps the desktop.
    EXPECT_EQ(Convert(png, "%[pixel:p{50,50}] %[pixel:p{795,595}]"), "srgba(146,146,146,1) srgba(146,146,146,1)");
    EXPECT_EQ(Convert(png, "%[pixel:p{803,300}]"), Convert(png, "%[pixel:p{1500,900}]"));
    // The dialog's white body, 320 wide inside its 7-pixel shadow, is centred on the host.
    EXPECT_EQ(Convert(png, "%[pixel:p{232,300}] %[pixel:p{240,300}] %[pixel:p{559,300}] %[pixel:p{567,300}]"),
              "srgba(146,146,146,1) srgba(255,255,255,1) srgba(255,255,255,1) srgba(146,146,146,1)");
  }
}

// On monitors of 144 and 192 DPI the window base (the gallery on it) and the tip dialog over it
// are drawn 1.5 and 2 times as large as at 96 DPI.
TEST(QxdevSoui, TheWindowBaseAndTheTipTakeTheirMonitorsScale) {
  const std::string gallery = qx::test::SourceDir() + "/tools/qxdev/samples/gallery.xml";
  const std::string shot = ::testing::TempDir() + std::to_string(getpid()) + "_qxdev_scale.png";
  const std::string screen = ::testing::TempDir() + std::to_string(getpid()) + "_qxdev_scale_screen.png";
  auto size = [](const std::string& wxh) {
    int w = 0, h = 0;
    EXPECT_EQ(sscanf(wxh.c_str(), "%dx%d", &w, &h), 2) << wxh;
    return std::pair<int, int>{w, h};
  };
  std::pair<int, int> host, tip;  // at 100 %
  for (int dpi : {96, 144, 192}) {
    SCOPED_TRACE(dpi);
    qx::test::TempMachine machine;
    machine.Set("monitors", qx::machine::Json::array({{{"width", 1920}, {"height", 1080}, {"dpi", dpi}}}));
    auto r = qx::test::RunTool("qxdev", {"soui", "run", gallery, "--base", "wnd", "--shot", shot, "--tip",
                                         "提示|是否关闭客户端?|确定|取消", "--screen", screen, "--click", "btn_ok"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto hostNow = size(Convert(shot, "%wx%h"));
    // The tip's white body is the only white on the screen: the host lies under the mask.
    const auto tipNow = size(Convert(screen, "%wx%h", "-fill black +opaque white -trim"));
    if (dpi == 96) {
      host = hostNow, tip = tipNow;
      EXPECT_EQ(host, (std::pair<int, int>{520, 340}));
      continue;
    }
    const int percent = dpi * 100 / 96;
    EXPECT_EQ(hostNow, (std::pair<int, int>{host.first * percent / 100, host.second * percent / 100}));
    EXPECT_EQ(tipNow.first, tip.first * percent / 100);
    EXPECT_NEAR(tipNow.second, tip.second * percent / 100, 1);
  }
}

TEST(QxdevSoui, RunRefusesABadTipOrBase) {
  const std::string bases = qx::test::SourceDir() + "/tests/fixtures/soui/bases.xml";
  for (const char* tip : {"", "a|b|c", "a|b|c|d|e"}) {
    SCOPED_TRACE(tip);
    auto r = qx::test::RunTool("qxdev", {"soui", "run", bases, "--base", "wnd", "--tip", tip});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("is not TITLE|LINE|OK|NO"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  auto r = qx::test::RunTool("qxdev", {"soui", "run", bases, "--base", "dlg"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("is no window base"), std::string::npos) << r.err;
}

// With --tooltips the window base shows the product's tool tip under the mouse; without, none.
TEST(QxdevSoui, RunWindowBaseShowsTheProductsToolTips) {
  qx::test::TempMachine machine;
  const std::string bases = qx::test::SourceDir() + "/tests/fixtures/soui/bases.xml";
  for (bool tooltips : {false, true}) {
    SCOPED_TRACE(tooltips ? "with tool tips" : "without");
    const std::string png = ::testing::TempDir() + std::to_string(getpid()) + "_qxdev_base_tips.png";
    std::vector<std::string> args{"soui", "run", bases, "--base", "wnd"};
    if (tooltips) args.push_back("--tooltips");
    for (const char* step : {"--hover", "txt_hint", "--advance", "2000", "--screen"}) args.push_back(step);
    args.push_back(png);
    auto r = qx::test::RunTool("qxdev", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(tooltips ? "event txt_tip 15000\n" : "") + "screen " + png + " 1920x1080\n");
    // The tip's grey frame below the text, or the white host.
    EXPECT_EQ(Convert(png, "%[pixel:p{60,64}]"), tooltips ? "srgba(153,153,153,1)" : "srgba(255,255,255,1)");
  }
}

// The waiting and reading steps: a shown widget, a filled combo box's items, the enabled state
// before and after it changes, the texts under a widget; a wait that never ends fails the run.
TEST(QxdevSoui, RunWaitsForWidgetsAndReadsItemsStatesAndTexts) {
  const std::string fixtures = qx::test::SourceDir() + "/tests/fixtures/soui/";
  auto r = qx::test::RunTool("qxdev", {"soui",
                                       "run",
                                       fixtures + "lists.xml",
                                       "--uidef",
                                       fixtures + "lists_uidef.xml",
                                       "--wait-widget",
                                       "cbx_pick",
                                       "1000",
                                       "--wait-items",
                                       "cbx_pick",
                                       "1000",
                                       "--enabled",
                                       "cbx_pick",
                                       "--set",
                                       "cbx_pick",
                                       "enable",
                                       "0",
                                       "--enabled",
                                       "cbx_pick",
                                       "--texts",
                                       "box_texts"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "shown cbx_pick\nitems cbx_pick 3\nitem 0 Alpha\nitem 1 Beta\nitem 2 Gamma\nenabled cbx_pick 1\n"
            "event cbx_pick 8106\nenabled cbx_pick 0\ntexts box_texts one |  | three\n");
  struct Case {
    std::vector<std::string> steps;
    const char* why;
  } const cases[] = {
      {{"--wait-widget", "txt_hidden", "50"}, "no shown txt_hidden within 50 ms"},
      {{"--wait-items", "txt_note", "50"}, "no items in txt_note within 50 ms"},
      {{"--wait-dialog", "50"}, "no new dialog within 50 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> args{"soui", "run", fixtures + "lists.xml"};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    args.insert(args.end(), {"--text", "txt_note"});
    auto f = qx::test::RunTool("qxdev", args);
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_EQ(f.out, "");
    EXPECT_NE(f.err.find(c.why), std::string::npos) << f.err;
  }
  EXPECT_EQ(
      qx::test::RunTool("qxdev", {"soui", "run", fixtures + "lists.xml", "--wait-items", "cbx_pick", "x"}).exitCode, 2);
}

// On a display that goes away (a logout) the shown window hears the session end and closes, and
// the tool ends as when it is closed.
TEST(QxdevSoui, ShowEndsWithTheSessionWhenItsDisplayGoesAway) {
  const char* backend = getenv("QX_BACKEND");
  if (backend && std::string(backend) == "x11") GTEST_SKIP() << "brings its own display: run once, headless";
  qx::test::OwnDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
  qx::test::QxdevChild show("qxdev", {"soui", "show", qx::test::SourceDir() + "/tests/fixtures/soui/run.xml"},
                            {"DISPLAY=" + display.Name(), "QX_BACKEND=x11"});
  ASSERT_NE(show.Line(), "") << "the window was not shown";
  display.End();
  EXPECT_EQ(show.WaitAtMost(30000), 0);
  const std::vector<std::string> rest = show.LinesUntil("quit");
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), "quit");
}
