// The toolbox page in the main window against the maker's server: the list built once, clicks that
// install, open or refuse a tool, and the page closed while an installer it started runs.
#include "ToolboxHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "BLLUserMgr.h"
#include "ServiceSettings.h"
#include "host_files.h"
#include "main_support.h"
#include "maker_server.h"
#include "qx/clock.h"
#include "qx/trust.h"
#include "run_tool.h"
#include "test_paths.h"
#include "vendor_modules.h"

namespace maintest {
namespace {

using qx::machine::Json;

// A signing certificate of its own (no usage limits) and, with it, the sample tool as an
// installer, the same unsigned, and the certificate for the machine's trust/.
const char kMakeTools[] = R"(set -e
d=$1; tool=$2; sign=$3
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=toolbox -keyout $d/k -out $d/ca.pem \
  -days 30 2>/dev/null
m='{"role":"installer","name":"QXNotes","config":"QXNotes","sleep_ms":1500}'
{ cat "$tool"; printf QXTOOL; printf "\\x$(printf %02x ${#m})\\x00\\x00\\x00"; printf %s "$m"; } >$d/unsigned.exe
"$sign" $d/unsigned.exe $d/setup.exe $d/ca.pem $d/k)";

class ToolboxPageTest : public qx::test::OnMakerServer<InstalledMainWndTest> {
 protected:
  static void SetUpTestSuite() {
    OnMakerServer<InstalledMainWndTest>::SetUpTestSuite();
    std::string dir = server_->files_dir() + "/tools";
    std::filesystem::create_directories(dir);
    auto r = qx::test::RunProgram("/bin/bash", {"-c", kMakeTools, "make", dir, qx::test::BinDir() + "/qx-sample-tool",
                                                qx::test::SourceDir() + "/maker-server/sign-tool.sh"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  void SetUp() override {
    MainWndTest::SetUp();
    machine_.Set("modules", qx::test::MissingVendorModules());
    server_->put_data("config.json", R"({"code":200,"msg":"ok","data":{"downloadToken":"T0K3N","Toolbox":"1"}})");
    server_->put_data("faults.json", "[]");
    qx::test::InstallProduct(machine_.Root(), server_);
    std::string error;
    ASSERT_EQ(qx::trust::Replace(machine_.Root(), server_->files_dir() + "/tools/ca.pem", "toolbox.pem", &error),
              qx::trust::AddResult::kAdded)
        << error;
    Forget();
  }
  // The window past its start-up, on the toolbox tab, once the page shows its list or a failure.
  CMainDlg* Open() {
    drv::OnModal(L"LAYOUT:XML_DLG_WELCOME", {[] { EXPECT_TRUE(drv::Click(L"btn_close")); }});
    CMainDlg* dlg = CMainDlg::CreateMainWindow();
    EXPECT_TRUE(Until([dlg] { return dlg->IsReady(); }));
    drv::ClearSteps();
    Visit();
    return dlg;
  }
  // Chooses the toolbox tab and waits until the load task has ended.
  void Visit() {
    EXPECT_TRUE(drv::Click(L"btn_navigation_toolbox"));
    EXPECT_TRUE(Until([] { return !Busy(); }));
  }
  static bool Busy() { return !W(L"wnd_adv_top")->IsVisible() && !W(L"wnd_status")->IsVisible(); }
  static size_t Requests() {
    size_t n = 0;
    for (const nlohmann::json& e : server_->log())
      if (e["target"].get<std::string>().rfind("/Index/Driver/toolList?", 0) == 0) ++n;
    return n;
  }
  static SWindow* Block(int index) {
    SWindow* w = W(L"wnd_adv_body")->GetWindow(GSW_FIRSTCHILD);
    for (int i = 0; w && i < index; ++i) w = w->GetWindow(GSW_NEXTSIBLING);
    return w;
  }
  // The tiles of a block, their tool ids in order.
  static std::vector<int> Tiles(int block) {
    std::vector<int> ids;
    SWindow* container = Block(block)->GetWindow(GSW_LASTCHILD);
    for (SWindow* t = container->GetWindow(GSW_FIRSTCHILD); t; t = t->GetWindow(GSW_NEXTSIBLING))
      ids.push_back(t->GetID());
    return ids;
  }
  static SWindow* Tile(int block, int index) {
    SWindow* t = Block(block)->GetWindow(GSW_LASTCHILD)->GetWindow(GSW_FIRSTCHILD);
    for (int i = 0; t && i < index; ++i) t = t->GetWindow(GSW_NEXTSIBLING);
    return t;
  }
  static void PutList(const Json& types, const Json& tools) {
    server_->put_data("tools.json",
                      Json{{"code", 200}, {"msg", "ok"}, {"result", {{"types", types}, {"tools", tools}}}}.dump());
  }
  static std::wstring Title(SWindow* tile) {
    return std::wstring(tile->GetWindow(GSW_FIRSTCHILD)->GetWindow(GSW_NEXTSIBLING)->GetWindowText());
  }
};

Json Tool(int id, const std::string& name, int type, int click, int recommended, const std::string& url = "",
          const std::string& config = "") {
  return {{"id", id},
          {"tool_name", name},
          {"tool_type", type},
          {"click_type", click},
          {"is_recommend", recommended},
          {"click_url", url},
          {"description", "d" + std::to_string(id)},
          {"config", config}};
}

TEST_F(ToolboxPageTest, TheListFillsThreeSlotsAndTheBlocksOnce) {
  PutList(
      Json::array({{{"id", 1}, {"name", "同名"}}, {{"id", 2}, {"name", "同名"}}, {{"id", 3}, {"name", "<b>&amp;"}}}),
      Json::array({Tool(1888, "a", 1, 4, 1), Tool(2, "b", 1, 4, 1), Tool(3, "<b>&amp;", 3, 4, 1), Tool(4, "d", 2, 4, 1),
                   Tool(5, "e", 9, 4, 0)}));
  Open();
  EXPECT_TRUE(W(L"wnd_adv_top")->IsVisible());
  EXPECT_FALSE(W(L"wnd_status")->IsVisible());
  const wchar_t* titles[] = {L"a", L"b", L"<b>&amp;"};
  for (int i = 0; i < 3; ++i) {
    SWindow* slot = W((L"wnd_adv_top" + std::to_wstring(i)).c_str());
    EXPECT_EQ(Text(slot->FindChildByName(L"text_title")), titles[i]);
    EXPECT_EQ(slot->GetID(), i == 0 ? 1888 : i == 1 ? 2 : 3);
  }
  // Both blocks named alike: the name leads to the later one, which gets the tools of both. The
  // first block's container has id 1888 as the first slot has: the tiles go to the block.
  EXPECT_EQ(Text(Block(2)->GetWindow(GSW_FIRSTCHILD)), L"<b>&amp;");
  EXPECT_EQ(Tiles(0), std::vector<int>{});
  EXPECT_EQ(Tiles(1), (std::vector<int>{1888, 2, 4}));
  EXPECT_EQ(Tiles(2), std::vector<int>{3});
  EXPECT_EQ(Title(Tile(2, 0)), L"<b>&amp;");
  EXPECT_EQ(W(L"wnd_adv_top0")->GetWindow(GSW_FIRSTCHILD)->GetWindowText(), L"a");
  size_t requests = Requests();
  ASSERT_TRUE(drv::Click(L"btn_navigation_online_renew"));
  ASSERT_TRUE(drv::Click(L"btn_navigation_toolbox"));
  EXPECT_TRUE(Until([] { return W(L"wnd_adv_top")->IsVisible(); }));
  EXPECT_EQ(Requests(), requests);
  EXPECT_EQ(Tiles(1).size(), 3u);
}

TEST_F(ToolboxPageTest, AFailedLoadSaysWhyAndTheNextVisitLoadsAgain) {
  server_->put_data("tools.json", R"({"code":200,"result":{"tools":[]}})");
  SetProbe(std::wstring(server_->url().begin(), server_->url().end()) + L"/");
  ToolboxHandler& page = Open()->GetToolboxHandler();
  EXPECT_TRUE(W(L"wnd_status")->IsVisible());
  EXPECT_EQ(Text(W(L"text_status")), L"加载失败，请稍后重试");
  SetProbe(L"https://127.0.0.1:1/");
  size_t requests = Requests();
  // What choosing the tab again does, without the main window's navigation rules.
  page.OnStart();
  EXPECT_TRUE(Until([&] { return !Busy() && Requests() > requests; }));
  EXPECT_EQ(Text(W(L"text_status")), L"加载失败，请检查电脑网络状态");
  PutList(Json::array({{{"id", 1}, {"name", "x"}}}), Json::array({Tool(7, "t", 1, 4, 0)}));
  page.OnStart();
  EXPECT_TRUE(Until([] { return W(L"wnd_adv_top")->IsVisible(); }));
  EXPECT_FALSE(W(L"wnd_status")->IsVisible());
  ASSERT_NE(Block(0), nullptr);
  EXPECT_EQ(Tiles(0), std::vector<int>{7});
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(ToolboxPageTest, AnInstallerRunsSignedOnlyAndWebPagesOpenOnlyOverHttp) {
  // The installer is a process of its own: its pause runs on a fast clock, not on this one's steps.
  machine_.Set("clock", {{"mode", "scaled"}, {"factor", 100}});
  std::string base = server_->url() + "/files/tools/";
  PutList(Json::array({{{"id", 1}, {"name", "装机必备"}}}),
          Json::array({Tool(101, "setup", 1, 2, 1, base + "setup.exe", "QXNotes"),
                       Tool(102, "unsigned", 1, 2, 0, base + "unsigned.exe", "QXOther"),
                       Tool(103, "file", 1, 1, 0, "file:///C:/x.exe"), Tool(104, "path", 1, 1, 0, "C:\\x.exe"),
                       Tool(105, "web", 1, 1, 0, base + "help.html")}));
  CMainDlg* dlg = Open();
  ToolboxHandler& page = dlg->GetToolboxHandler();
  SWindow* setup = Tile(0, 0);
  ASSERT_TRUE(drv::Click(setup));
  EXPECT_TRUE(Until([&] { return setup->IsDisabled(); }));
  EXPECT_EQ(Text(setup->FindChildByName(L"btn_open")), L"安装中");
  EXPECT_TRUE(Until([&] { return !page.IsToolBusy(101); }));
  EXPECT_FALSE(setup->IsDisabled());
  EXPECT_EQ(page.GetInstalledPath(*page.FindTool(101)), L"C:\\Program Files\\QXNotes\\QXNotes.exe");
  ASSERT_TRUE(drv::Hover(setup));
  drv::PumpUntilIdle();
  EXPECT_EQ(Text(setup->FindChildByName(L"btn_open")), L"打开");
  for (int i : {1, 2, 3, 4}) ASSERT_TRUE(drv::Click(Tile(0, i)));
  EXPECT_TRUE(Until([&] {
    for (int id : {102, 103, 104, 105})
      if (page.IsToolBusy(id)) return false;
    return true;
  }));
  std::wstring file = ToolboxHandler::ToolFolder() + L"\\" + ToolboxHandler::ToolFileName(*page.FindTool(102));
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
  std::vector<std::string> tools = Lines(machine_.Path("out/tools.jsonl"));
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_NE(tools[0].find("\"installed\""), std::string::npos);
  std::vector<std::string> opened = Lines(machine_.Path("out/shellexecute.jsonl"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find(base + "help.html"), std::string::npos);
}

TEST_F(ToolboxPageTest, ClosingThePageEndsARunningInstaller) {
  std::string base = server_->url() + "/files/tools/";
  PutList(Json::array({{{"id", 1}, {"name", "装机必备"}}}),
          Json::array({Tool(101, "setup", 1, 2, 1, base + "setup.exe", "QXNotes")}));
  CMainDlg* dlg = Open();
  SWindow* setup = Tile(0, 0);
  ASSERT_TRUE(drv::Click(setup));
  ASSERT_TRUE(Until([&] { return setup->IsDisabled(); }));
  std::atomic<bool> deleted{false};
  std::thread clock([&] {
    while (!deleted) {
      qx::clock::Advance(20);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // The page's scheduler stops while its task waits for the installer and sends to this thread.
  delete dlg;
  deleted = true;
  clock.join();
  qx::clock::Advance(3000);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Lines(machine_.Path("out/tools.jsonl")).empty());
}

}  // namespace
}  // namespace maintest
