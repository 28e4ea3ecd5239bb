// qxdev main dialog: each dialog over a plain host on a manual clock, the steps in its loop, what
// they found and its end code; a notice the result dialog opens first takes the first steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qx/environment.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

TEST(QxdevMainDialog, EachDialogRunsItsStepsAndEndsWithItsCode) {
  // Only a virtual network adapter: the result dialog's notice comes first.
  const qx::machine::Json virtualOnly = {{"instance_id", "ROOT\\NET\\0000"}, {"class", "Net"}};
  qx::test::TempMachine machine(
      qx::machine::Json{{"clock", {{"mode", "manual"}}}, {"devices", qx::machine::Json::array({virtualOnly})}});
  const std::string env = "QX_MACHINE=" + machine.Root();
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string out;
  } cases[] = {
      {{"custom", "--ok", "好的", "--cancel", "", "--line", "第一行", "--line", "", "--text", "text_content", "--click",
        "btn_confirm"},
       0,
       "text text_content 第一行\n\n\nend 1\n"},
      {{"agreement", "--system", "Win 11", "--text", "btn_confirm", "--advance", "5000", "--text", "btn_confirm",
        "--click", "chk_protocol", "--click", "btn_confirm"},
       0,
       "text btn_confirm 继续重装(5s)\ntext btn_confirm 继续重装\nend 1\n"},
      {{"agreement", "--advance", "1000", "--click", "btn_cancel"}, 0, "end 2\n"},
      {{"welcome", "--text", "text_title"}, 0, "text text_title 提醒\nend 8\n"},
      {{"network-error", "--text", "text_heading"}, 0, "text text_heading 网卡驱动安装失败\nend 8\n"},
      // No adapter on the machine: the notice first, then the result dialog.
      {{"result", "--text", "text_hint", "--click", "btn_close", "--text", "text_title", "--click", "btn_ok"},
       0,
       "text text_hint 请扫码查看解决方法\ntext text_title 栖云重装助手\nad hidden\nend 8\n"},
      // The first run opens on the desktops; the notebook tab chosen is where the next one opens.
      {{"bootkeys", "--click", "btn_notebook", "--texts", "wd_brand_3"},
       0,
       "tab 2\ntexts wd_brand_3 台式机品牌 | 启动按钮 | 宏基台式机 | F12 | 华硕台式机 | F12 | 海尔台式机 | F12 |  | "
       "\nend 8\n"
       "RunListKeyIndex=1\n"},
      {{"bootkeys"}, 0, "tab 1\nend 8\nRunListKeyIndex=1\n"},
      {{"nothing"}, 2, ""},
      {{"custom", "--size", "320"}, 2, ""},
      {{"welcome", "--system", "x"}, 2, ""},
      // A step that fails: the dialog is closed all the same.
      {{"welcome", "--click", "btn_none"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"main", "dialog"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0] + " " + std::to_string(c.args.size()));
    auto r = qx::test::RunTool("qxdev", args, {env});
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    if (c.exit != 2) {
      EXPECT_EQ(r.out, c.exit == 0 ? c.out : "end 8\n") << r.err;
    }
  }
}

TEST(QxdevMainDialog, CleanRemovesTheFixedDrivesCachesButAHeldFileAndPrintsTheBytesFreed) {
  qx::test::TempMachine machine(qx::machine::Json{{"clock", {{"mode", "manual"}}}});
  const std::string env = "QX_MACHINE=" + machine.Root(), cache = "$$QXReNewSystem$$";
  auto put = [&](const std::string& path, size_t bytes) {
    std::filesystem::create_directories(std::filesystem::path(machine.Path(path)).parent_path());
    std::ofstream(machine.Path(path), std::ios::binary) << std::string(bytes, 'x');
  };
  put("drives/D/" + cache + "/image/a.wim", 3000);
  put("drives/C/" + cache + "/pe/b.wim", 1000);
  put("drives/D/$$QXReNewSystemPE$$/p.wim", 10);
  put("drives/E/" + cache + "/k", 10);
  machine.Set("drives.D.type", "fixed");
  machine.Set("drives.E.type", "removable");
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string out;
  } cases[] = {
      {{"--hold", "C:\\" + cache + "\\pe\\b.wim"}, 0, "text 正在清理缓存.\nend 1 freed=3000 2.93KB\n"},
      {{}, 0, "text 正在清理缓存.\nend 1 freed=1000 1000.00B\n"},
      {{}, 0, "text 正在清理缓存.\nend 1 freed=0 0.00B\n"},
      {{"--hold", "C:\\none.bin"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"main", "dialog", "clean"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = qx::test::RunTool("qxdev", args, {env});
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    EXPECT_EQ(r.out, c.out) << r.err;
  }
  EXPECT_TRUE(std::filesystem::exists(machine.Path("drives/D/$$QXReNewSystemPE$$/p.wim")));
  EXPECT_TRUE(std::filesystem::exists(machine.Path("drives/E/" + cache + "/k")));
  EXPECT_EQ(qx::test::RunTool("qxdev", {"main", "dialog", "welcome", "--hold", "C:\\x"}, {env}).exitCode, 2);
}

}  // namespace

namespace {

// The boot menu manager driven as a user would: the list there before the first step, waited for after a change, the
// delete button's state, the confirmation read with --wait-dialog and answered with its left button, the list again.
// The list comes from bcdedit runs, which a loaded machine runs late: the waits end when it is there.
TEST(QxdevMainDialog, TheBootMenuManagerDeletesAnEntryAfterItsConfirmation) {
  qx::test::TempMachine machine;
  std::string error;
  ASSERT_TRUE(
      qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", qx::environment::SystemDirectory(), {}, &error))
      << error;
  const std::vector<std::string> env{"QX_MACHINE=" + machine.Root()};
  // The steps begin once the list has loaded: the box shows the entry in use without a wait.
  auto loaded = qx::test::RunTool("qxdev", {"main", "dialog", "bcdmenu", "--text", "cbx_bcdmenu_select_system"}, env);
  EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
  EXPECT_EQ(loaded.out, "text cbx_bcdmenu_select_system Windows 10(正在使用,不可删除)\nend 8\n");
  auto created = qx::test::RunTool("qxdev", {"run", "bcdedit /create /d \"青岫PE\" /application osloader"}, env);
  const size_t open = created.out.find('{'), close = created.out.find('}');
  ASSERT_NE(close, std::string::npos) << created.out << created.err;
  const std::string id = created.out.substr(open, close - open + 1);
  ASSERT_EQ(qx::test::RunTool("qxdev", {"run", "bcdedit /displayorder " + id + " /addlast"}, env).exitCode, 0);
  auto r = qx::test::RunTool("qxdev",
                             {"main",
                              "dialog",
                              "bcdmenu",
                              "--wait-items",
                              "cbx_bcdmenu_select_system",
                              "120000",
                              "--enabled",
                              "btn_confirm",
                              "--click",
                              "cbx_bcdmenu_select_system",
                              "--key",
                              "down",
                              "--key",
                              "enter",
                              "--enabled",
                              "btn_confirm",
                              "--click",
                              "btn_confirm",
                              "--wait-dialog",
                              "120000",
                              "--click",
                              "btn_cancel",
                              "--wait-items",
                              "cbx_bcdmenu_select_system",
                              "120000",
                              "--click",
                              "btn_close"},
                             env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "items cbx_bcdmenu_select_system 2\nitem 0 Windows 10(正在使用,不可删除)\nitem 1 青岫PE\n"
            "enabled btn_confirm 0\nenabled btn_confirm 1\ndialog 提示 | 确定删除青岫PE开机启动菜单吗? | 确定 取消\n"
            "items cbx_bcdmenu_select_system 1\nitem 0 Windows 10(正在使用,不可删除)\nend 8\n");
  EXPECT_EQ(qx::test::RunTool("qxdev", {"run", "bcdedit /enum all"}, env).out.find(id), std::string::npos);
}

}  // namespace
