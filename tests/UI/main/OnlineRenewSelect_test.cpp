// The online page's container and its selection page in the main window, the system selection
// dialog with its tiles against the maker's server, and the restart page's statistics record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BLLUserMgr.h"
#include "CpuFeatureInfo.h"
#include "LastSelectedImage.h"
#include "OnlineRenew/OnlineRenewSelectWorkHandler.h"
#include "OnlineRenew/SelectSystemDlg.h"
#include "OnlineRenew/SystemInfoTileViewAdapter.h"
#include "STileView.h"
#include "ServiceSettings.h"
#include "host_files.h"
#include "main_support.h"
#include "maker_server.h"
#include "qx/machine.h"
#include "qx/soui.h"
#include "run_tool.h"
#include "vendor_modules.h"

namespace maintest {
namespace {

using qx::machine::Json;

// win11 (a 26100 and a 22631 image), win10 (x64 and x86), win7 (x64), in that order.
const char kCatalogue[] = R"({"code":200,"msg":"ok","result":[
 {"system_val":"win11","system_name":"Windows 11","data":[
  {"mirror_val":"win11_home_x64","mirror_name":"家庭版 24H2","mirror_index":1,"arch":"amdx64","mirror_size":5368709120,
   "update_time":"2024-10-01","mirror_version":26100,"version":"24H2"},
  {"mirror_val":"win11_pro_x64","mirror_name":"专业版 23H2","mirror_index":2,"arch":"amdx64","mirror_size":1536,
   "update_time":"2024-05-13","mirror_version":22631,"version":"23H2"}]},
 {"system_val":"win10","system_name":"Windows 10","data":[
  {"mirror_val":"win10_pro_x86","mirror_name":"专业版 22H2 32位","mirror_index":2,"arch":"x86","mirror_version":19045,
   "version":"22H2"},
  {"mirror_val":"win10_pro_x64","mirror_name":"专业版 22H2 64位","is_recommend":1,"mirror_index":1,"arch":"amdx64",
   "mirror_version":19045,"version":"22H2"}]},
 {"system_val":"WIN7","system_name":"Windows 7","data":[
  {"mirror_val":"win7_sp1_x64","mirror_name":"旗舰版 64位","mirror_index":1,"arch":"amdx64","mirror_version":7601}]},
 {"system_val":"vista","system_name":"Vista","data":[{"mirror_val":"v","mirror_name":"v"}]}]})";

// A machine made with its firmware (which lays the system disk out) and its processor pinned, in
// use until it goes.
class MadeMachine {
 public:
  MadeMachine(const char* firmware, const std::string& leaf1, const std::string& brand) : root_(scratch_.Path("m")) {
    std::filesystem::create_directories(root_);
    std::ofstream(root_ + "/machine.json") << Json{{"firmware", firmware}, {"clock", {{"mode", "manual"}}}}.dump();
    auto r = qx::test::RunTool("qxmachine", {"init", root_}, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = qx::test::RunTool("qxmachine", {"cpuid", root_, "--vendor", "GenuineIntel", "--brand", brand, leaf1}, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    setenv("QX_MACHINE", root_.c_str(), 1);
    qx::machine::Switch(root_);
  }
  ~MadeMachine() {
    setenv("QX_MACHINE", scratch_.Root().c_str(), 1);
    qx::machine::Switch(scratch_.Root());
  }
  const std::string& Root() const { return root_; }

 private:
  qx::test::TempMachine scratch_;  // its own folder; restores the test's machine when it goes
  std::string root_;
};

class OnlineSelectTest : public qx::test::OnMakerServer<InstalledMainWndTest> {
 protected:
  void SetUp() override {
    MainWndTest::SetUp();
    Prepare(machine_.Root());
  }
  // The product on the machine, without the modules that would reach out on their own.
  void Prepare(const std::string& root) {
    std::string error;
    ASSERT_TRUE(qx::machine::SetKey(root, "modules", qx::test::MissingVendorModules(), &error)) << error;
    qx::machine::Switch(root);
    server_->put_data("config.json", R"({"code":200,"msg":"ok","data":{"downloadToken":"T0K3N"}})");
    server_->put_data("catalogue.json", kCatalogue);
    server_->put_data("faults.json", "[]");
    qx::test::InstallProduct(root, server_);
    SetProbe(std::wstring(server_->url().begin(), server_->url().end()) + L"/");
    Forget();
    // The program reads its settings (and the server's CA) at start-up, before any dialog.
    ServiceSettings::Load();
  }
  static size_t Requests() {
    size_t n = 0;
    for (const nlohmann::json& e : server_->log())
      if (e["target"].get<std::string>().rfind("/Index/Winre/getMirrorList?", 0) == 0) ++n;
    return n;
  }
  static bool Shown(const wchar_t* name) { return W(name) && W(name)->IsVisible(TRUE); }
  static STileView* Tiles() { return sobj_cast<STileView>(W(L"tv_system_image")); }
  // Each tile: "VAL [recommended] [selected] [disabled REASON]".
  static std::vector<std::wstring> TileRows() {
    std::vector<std::wstring> rows;
    STileView* view = Tiles();
    for (int i = 0; view && i < view->GetAdapter()->getCount(); ++i) {
      SItemPanel* item = view->GetItemPanel(i);
      if (!item) continue;
      std::wstring row = Text(item->FindChildByName(L"text_display_name"));
      if (item->FindChildByName(L"icon_system_image_recommended")->IsVisible()) row += L" recommended";
      SWindow* check = item->FindChildByName(L"chk_system_image");
      if (check->IsChecked() && check->IsVisible()) row += L" selected";
      if (item->FindChildByName(L"btn_system_image")->IsDisabled())
        row += L" disabled " + Text(item->FindChildByName(L"text_reason"));
      rows.push_back(row);
    }
    return rows;
  }
  // The main window past its start-up, its page holding the catalogue's choice; null when either
  // did not come.
  OnlineRenewSelectWorkHandler* OpenWithChoice() {
    drv::OnModal(L"LAYOUT:XML_DLG_WELCOME", {[] { EXPECT_TRUE(drv::Click(L"btn_close")); }});
    CMainDlg* dlg = CMainDlg::CreateMainWindow();
    if (!Until([dlg] { return dlg->IsReady(); })) return nullptr;
    drv::ClearSteps();
    OnlineRenewSelectWorkHandler* page = dlg->GetOnlineRenewHandler().GetSelectWorkHandler();
    return Until([page] { return !page->GetSelectedSystem().system_name.empty(); }) ? page : nullptr;
  }
  // Runs the dialog; `inside` runs once its load has ended, then the dialog is closed by `end`.
  INT_PTR RunDialog(SelectSystemDlg& dlg, const std::function<void()>& inside, const wchar_t* end = L"btn_close") {
    drv::OnModal(L"LAYOUT:XML_DLG_SELECT_SYSTEM", {[&, end] {
                   EXPECT_TRUE(Until([] { return !W(L"btn_close")->IsDisabled(); }));
                   inside();
                   EXPECT_TRUE(drv::Click(end));
                 }});
    return dlg.DoModal(nullptr);
  }
};

// The dialog's state after each kind of answer: what shows, and what the user may do.
TEST_F(OnlineSelectTest, TheDialogShowsEachFailureAndOnlyCloses) {
  struct Case {
    const char* what;
    const char* catalogue;
    const char* faults;
    bool network;
    const wchar_t* status;
  } cases[] = {
      {"no network", kCatalogue, "[]", false, L"加载失败，请检查电脑网络状态"},
      {"status 500", kCatalogue, R"([{"path":"/Index/Winre/getMirrorList","status":500}])", true,
       L"加载失败，请稍后重试"},
      {"not JSON", "<html>", "[]", true, L"加载失败，请稍后重试"},
      {"code 500", R"({"code":500,"result":[]})", "[]", true, L"加载失败，请稍后重试"},
      {"code a text", R"({"code":"200","result":[]})", "[]", true, L"加载失败，请稍后重试"},
      {"result not an array", R"({"code":200,"result":{}})", "[]", true, L"加载失败，请稍后重试"},
      {"an element throws", R"({"code":200,"result":[{"system_val":7,"data":[]}]})", "[]", true,
       L"加载失败，请稍后重试"},
      {"an image throws", R"({"code":200,"result":[{"system_val":"win10","data":[{"mirror_size":"x"}]}]})", "[]", true,
       L"加载失败，请稍后重试"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_->put_data("catalogue.json", c.catalogue);
    server_->put_data("faults.json", c.faults);
    if (!c.network) SetProbe(L"https://127.0.0.1:1/");
    SelectSystemDlg dlg(true);
    bool closeOffWhileLoading = false;
    drv::OnModal(L"LAYOUT:XML_DLG_SELECT_SYSTEM", {[&] {
                   closeOffWhileLoading = W(L"btn_close")->IsDisabled() && Text(W(L"text_status")) == L"加载中";
                   EXPECT_TRUE(Until([] { return !W(L"btn_close")->IsDisabled(); }));
                   EXPECT_TRUE(Shown(L"wnd_status"));
                   EXPECT_EQ(Text(W(L"text_status")), c.status);
                   EXPECT_FALSE(Shown(L"wnd_bottom"));
                   EXPECT_FALSE(Shown(L"wnd_header"));
                   EXPECT_TRUE(drv::Click(L"btn_close"));
                 }});
    EXPECT_EQ(dlg.DoModal(nullptr), 8);
    EXPECT_TRUE(closeOffWhileLoading);
    EXPECT_TRUE(dlg.GetResult().system_name.empty());
    if (!c.network) SetProbe(std::wstring(server_->url().begin(), server_->url().end()) + L"/");
  }
}

// The buttons in the server's order after the spacer; the first clicked, then the preselection's.
TEST_F(OnlineSelectTest, FamiliesFollowTheServerAndThePreselectionWins) {
  for (const char* pre : {"", "win10", "win8"}) {
    SCOPED_TRACE(pre);
    SelectSystemDlg dlg(false, 2);
    SelectedSystemImageInfo preselection;
    preselection.system_val = pre;
    preselection.mirror.mirror_val = "WIN10_PRO_X64";
    dlg.SetCurrentSystem(preselection);
    std::vector<std::wstring> order;
    std::wstring checked, chosen;
    EXPECT_EQ(RunDialog(
                  dlg,
                  [&] {
                    SWindow* box = W(L"wnd_header")->FindChildByName(L"wnd_header");
                    for (SWindow* b = box->GetWindow(GSW_FIRSTCHILD); b; b = b->GetWindow(GSW_NEXTSIBLING))
                      if (b->IsVisible()) order.push_back(Text(b));
                    for (const wchar_t* name : {L"btn_selection_win7", L"btn_selection_win10", L"btn_selection_win11"})
                      if (W(name)->IsChecked()) checked = name;
                    chosen = Text(W(L"text_selected_system_image"));
                    EXPECT_FALSE(Shown(L"btn_selection_win8"));
                  },
                  L"btn_confirm"),
              1);
    // The spacer first, then the families that have images.
    EXPECT_EQ(order, (std::vector<std::wstring>{L"", L"win 11", L"win 10", L"win 7"}));
    const bool win10 = std::string(pre) == "win10";
    // No preselection: the best fit (win10) is clicked after the first.
    EXPECT_EQ(checked, std::string(pre) == "win8" ? L"btn_selection_win11" : L"btn_selection_win10");
    if (win10) {
      EXPECT_EQ(chosen, L"Windows 10 专业版 22H2 64位");
      EXPECT_EQ(dlg.GetResult().mirror.mirror_val, "win10_pro_x64");
    } else if (*pre == 0) {
      // The best fit of a Windows 10 Pro x64 machine.
      EXPECT_EQ(dlg.GetResult().mirror.mirror_val, "win10_pro_x64");
    } else {
      // A family the list does not show: SelectCurrent makes it current, with no tile.
      EXPECT_EQ(dlg.GetAdapter()->getCount(), 0);
    }
  }
}

// One table of machines: the tiles of each family with the rules on and off.
TEST_F(OnlineSelectTest, TilesSayWhyThisMachineCannotTakeThem) {
  const std::wstring gpt = L" disabled 当前系统所在硬盘是GPT，无法安装32位系统和win7系统";
  // The processor's features are read once per process: the pinned leaf decides only when this
  // process read them first.
  const std::wstring sse = CpuFeatureInfo::SSE42() ? L"" : L" disabled 检测到当前电脑缺少必要指令集，无法安装win11系统";
  const std::wstring cpu = L" disabled 检测到当前电脑CPU大于Intel 6th，无法安装win7系统";
  const std::string sse42 = "1=000906EA,00100800,00100000,BFEBFBFF", noSse = "1=000906EA,00100800,0,BFEBFBFF";
  struct Case {
    const char* what;
    const char* firmware;
    std::string leaf1;
    const char* brand;
    bool rules;
    std::vector<std::wstring> win11, win10, win7;
  } cases[] = {
      {"GPT with SSE4.2, new processor",
       "uefi",
       sse42,
       "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz",
       true,
       {L"专业版 23H2 recommended selected", L"家庭版 24H2"},
       {L"专业版 22H2 32位" + gpt, L"专业版 22H2 64位 recommended selected"},
       {L"旗舰版 64位" + gpt}},
      {"MBR without SSE4.2, new processor",
       "bios",
       noSse,
       "Intel(R) Core(TM) i5-7400 CPU @ 3.00GHz",
       true,
       {L"专业版 23H2 recommended selected", L"家庭版 24H2" + sse},
       {L"专业版 22H2 32位 recommended selected", L"专业版 22H2 64位 recommended"},
       {L"旗舰版 64位" + cpu}},
      {"MBR with an old processor",
       "bios",
       sse42,
       "Intel(R) Core(TM) i7-6700K CPU @ 4.00GHz",
       true,
       {L"专业版 23H2 recommended selected", L"家庭版 24H2"},
       {L"专业版 22H2 32位 recommended selected", L"专业版 22H2 64位 recommended"},
       {L"旗舰版 64位 selected"}},
      {"MBR without a brand", "bios", sse42, "", true, {}, {}, {L"旗舰版 64位 selected"}},
      {"rules off on GPT without SSE4.2",
       "uefi",
       noSse,
       "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz",
       false,
       {L"专业版 23H2 recommended selected", L"家庭版 24H2"},
       {L"专业版 22H2 32位 recommended selected", L"专业版 22H2 64位 recommended"},
       {L"旗舰版 64位 selected"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MadeMachine machine(c.firmware, c.leaf1, c.brand);
    Prepare(machine.Root());
    SelectSystemDlg dlg(c.rules);
    std::map<std::string, std::vector<std::wstring>> seen;
    RunDialog(dlg, [&] {
      for (const char* family : {"win11", "win10", "win7"}) {
        std::wstring button = L"btn_selection_" + std::wstring(family, family + std::strlen(family));
        EXPECT_TRUE(drv::Click(button.c_str()));
        drv::PumpUntilIdle();
        seen[family] = TileRows();
      }
    });
    if (!c.win11.empty()) {
      EXPECT_EQ(seen["win11"], c.win11);
    }
    if (!c.win10.empty()) {
      EXPECT_EQ(seen["win10"], c.win10);
    }
    EXPECT_EQ(seen["win7"], c.win7);
  }
}

// The selected tile passes the choice on past a disabled one, or to none at the end (GPT disk).
TEST_F(OnlineSelectTest, ADisabledSelectionMovesOnOrEnds) {
  SelectSystemDlg dlg(true);
  std::vector<std::wstring> passed, ended;
  int passedIndex = 0, endedIndex = 0, emptyIndex = 0, emptyCount = -1;
  std::string reported;
  RunDialog(dlg, [&] {
    SystemInfoTileViewAdapter* adapter = dlg.GetAdapter();
    ASSERT_TRUE(drv::Click(L"btn_selection_win10"));
    drv::PumpUntilIdle();
    passed = TileRows();
    passedIndex = adapter->GetSelectedIndex();
    ASSERT_TRUE(drv::Click(L"btn_selection_win7"));
    drv::PumpUntilIdle();
    ended = TileRows();
    endedIndex = adapter->GetSelectedIndex();
    reported = dlg.GetResult().mirror.mirror_val;
    adapter->SelectFamily("nothing");
    emptyIndex = adapter->GetSelectedIndex();
    emptyCount = adapter->getCount();
  });
  const std::wstring gpt = L" disabled 当前系统所在硬盘是GPT，无法安装32位系统和win7系统";
  EXPECT_EQ(passed, (std::vector<std::wstring>{L"专业版 22H2 32位" + gpt, L"专业版 22H2 64位 recommended selected"}));
  EXPECT_EQ(passedIndex, 1);
  EXPECT_EQ(ended, std::vector<std::wstring>{L"旗舰版 64位" + gpt});
  EXPECT_EQ(endedIndex, -1);
  EXPECT_EQ(reported, "win10_pro_x64") << "no callback for the disabled tile";
  EXPECT_EQ(emptyIndex, -1);
  EXPECT_EQ(emptyCount, 0);
}

// The disabled tile's reason bubble over the tiles, as the mouse meets the "?" after "当前电脑不支持"
// and leaves it (GPT system disk: the x86 image is the first tile). `move` puts the mouse at a
// point of the host; the bubble's pixel is taken at its middle.
struct ReasonSeen {
  bool hidden = false, shown = false, goneAgain = false;
  std::wstring text;
  uint32_t before = 0, during = 0, after = 0;
};

ReasonSeen HoverTheReason(const std::function<void(SHostWnd*, POINT)>& move) {
  ReasonSeen seen;
  EXPECT_TRUE(drv::Click(L"btn_selection_win10"));
  drv::PumpUntilIdle();
  auto* view = sobj_cast<STileView>(drv::Find(L"tv_system_image"));
  SItemPanel* item = view ? view->GetItemPanel(0) : nullptr;
  if (!item) return ADD_FAILURE() << "no first tile", seen;
  SWindow* icon = item->FindChildByName(L"wnd_tip_reason");
  SWindow* bubble = item->FindChildByName(L"wnd_not_supported_reason");
  SHostWnd* host = drv::HostOf(view);
  // A panel's widgets lie at (0, 0) of the panel, which the list draws at its item rectangle.
  const RECT at = item->GetItemRect();
  auto onHost = [&at](const RECT& r) {
    return POINT{at.left + (r.left + r.right) / 2, at.top + (r.top + r.bottom) / 2};
  };
  const POINT iconPoint = onHost(icon->GetWindowRect()), bubblePoint = onHost(bubble->GetWindowRect());
  const POINT away = onHost(item->FindChildByName(L"text_display_name")->GetWindowRect());
  auto pixel = [&] { return drv::Pixel(host->m_hWnd, bubblePoint.x, bubblePoint.y); };
  move(host, away);
  seen.hidden = !bubble->IsVisible(TRUE);
  seen.before = pixel();
  move(host, iconPoint);
  seen.shown = bubble->IsVisible(TRUE) != FALSE;
  seen.text = std::wstring(bubble->FindChildByName(L"text_reason")->GetWindowText());
  seen.during = pixel();
  move(host, away);
  seen.goneAgain = !bubble->IsVisible(TRUE);
  seen.after = pixel();
  return seen;
}

void ExpectTheReasonFollowsTheMouse(const ReasonSeen& seen) {
  EXPECT_TRUE(seen.hidden);
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.text, L"当前系统所在硬盘是GPT，无法安装32位系统和win7系统");
  EXPECT_NE(seen.during, seen.before) << "the bubble is drawn";
  EXPECT_TRUE(seen.goneAgain);
  EXPECT_EQ(seen.after, seen.before);
}

TEST_F(OnlineSelectTest, TheReasonOfADisabledTileShowsWhileTheMouseRestsOnItsIcon) {
  SelectSystemDlg dlg(true);
  ReasonSeen seen;
  RunDialog(dlg, [&] {
    seen = HoverTheReason([](SHostWnd* host, POINT pt) {
      ClientToScreen(host->m_hWnd, &pt);
      qx::soui::MoveTo(pt);
      drv::PumpUntilIdle();
    });
  });
  ExpectTheReasonFollowsTheMouse(seen);
}

// The same with the pointer of a real display, moved by xdotool (QX_BACKEND=x11 under Xvfb).
TEST_F(OnlineSelectTest, TheReasonOfADisabledTileShowsOnHoverOnX11) {
  if (std::string(qx::soui::BackendName()) != "x11") GTEST_SKIP() << "needs a display (QX_BACKEND=x11)";
  SelectSystemDlg dlg(true);
  ReasonSeen seen;
  RunDialog(dlg, [&] {
    ASSERT_TRUE(qx::soui::AwaitShown(drv::HostOf(drv::Find(L"tv_system_image"))->m_hWnd));
    seen = HoverTheReason([](SHostWnd* host, POINT pt) {
      ClientToScreen(host->m_hWnd, &pt);
      auto r =
          qx::test::RunProgram("/usr/bin/xdotool", {"mousemove", "--sync", std::to_string(pt.x), std::to_string(pt.y)});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      // The server's motion event reaches the queue when it comes; then the hover settles.
      EXPECT_TRUE(Until([&] {
        const POINT cursor = qx::soui::CursorPos();
        return cursor.x == pt.x && cursor.y == pt.y;
      }));
      drv::PumpUntilIdle();
    });
  });
  ExpectTheReasonFollowsTheMouse(seen);
}

// The keyword images first; the preselection found by value, then index, then identity text.
TEST_F(OnlineSelectTest, KeywordImagesComeFirstAndSelectCurrentFindsTheImage) {
  SelectSystemDlg dlg(false);
  std::vector<int> picks;
  std::string firstVal;
  RunDialog(dlg, [&] {
    SystemInfoTileViewAdapter* adapter = dlg.GetAdapter();
    // A Windows 10 Pro machine: the Pro image first although the server sent it second.
    ASSERT_TRUE(drv::Click(L"btn_selection_win11"));
    drv::PumpUntilIdle();
    firstVal = adapter->GetCurrentSystem().data[0].mirror_val;
    ASSERT_TRUE(drv::Click(L"btn_selection_win10"));
    struct Pick {
      const char* val;
      int index;
      const char* name;
    } picks_[] = {{"WIN10_PRO_X64", 2, ""}, {"", 1, ""}, {"none", 7, "专业版 22H2 64位"}, {"none", -1, "none"}};
    for (const Pick& p : picks_) {
      SelectedSystemImageInfo record;
      record.system_val = "Win10";
      record.system_name = "Windows 10";
      record.mirror.mirror_val = p.val;
      record.mirror.mirror_index = p.index;
      record.mirror.mirror_name = p.name;
      record.mirror.arch = "amdx64";
      record.mirror.version = "22H2";
      adapter->SelectCurrent(record);
      picks.push_back(adapter->GetSelectedIndex());
    }
  });
  EXPECT_EQ(firstVal, "win11_pro_x64");
  EXPECT_EQ(picks, (std::vector<int>{1, 1, 1, 0}));
}

// The page in the main window: the catalogue only after start-up, the facts, the confirmed and
// the empty choice, and the container's routing.
TEST_F(OnlineSelectTest, ThePageTakesTheBestFitAfterStartUpAndKeepsAChoice) {
  drv::OnModal(L"LAYOUT:XML_DLG_WELCOME", {[] { EXPECT_TRUE(drv::Click(L"btn_close")); }});
  // Before its window exists, the container handles nothing.
  OnlineRenewHandler unbound;
  EventCmd early(nullptr);
  EXPECT_FALSE(unbound._HandleEvent(&early));
  const size_t before = Requests();
  CMainDlg* dlg = CMainDlg::CreateMainWindow();
  drv::PumpUntilIdle();
  EXPECT_EQ(Requests(), before) << "asked before the main window was ready";
  ASSERT_TRUE(Until([dlg] { return dlg->IsReady(); }));
  drv::ClearSteps();
  ASSERT_TRUE(Until([] { return !W(L"btn_renew")->IsDisabled(); }));
  // Asked once the window is ready (the USB page asks for its default system too).
  EXPECT_GT(Requests(), before);
  OnlineRenewSelectWorkHandler* page = dlg->GetOnlineRenewHandler().GetSelectWorkHandler();
  EXPECT_EQ(page->GetSelectedSystem().mirror.mirror_val, "win10_pro_x64");
  EXPECT_EQ(Text(W(L"text_select_system")), L"Windows 10 专业版 22H2 64位");
  EXPECT_EQ(Text(W(L"text_system_letter")), L"C:");
  EXPECT_EQ(Text(W(L"text_parition_type")), L"GPT");
  EXPECT_TRUE(Shown(L"wnd_partition_gpt_tip"));
  EXPECT_FALSE(Shown(L"wnd_bitlocker_tip"));

  // A same-named button outside the page goes unhandled.
  SWindow* outside = W(L"page_toolbox")->CreateChildren(L"<imgbtn name='btn_renew'/>");
  ASSERT_NE(outside, nullptr);
  EventCmd click(outside);
  EXPECT_FALSE(dlg->GetOnlineRenewHandler()._HandleEvent(&click));
  EXPECT_EQ(dlg->GetOnlineRenewHandler().GetMainHandler()->GetCurPage(), 0);
  for (int kind : {0, 8}) dlg->GetOnlineRenewHandler().ShowError(kind);
  EXPECT_EQ(dlg->GetOnlineRenewHandler().GetMainHandler()->GetCurPage(), 0);

  // An empty confirmation keeps the choice and saves nothing.
  page->ApplyDialogResult(1, SelectedSystemImageInfo());
  EXPECT_EQ(page->GetSelectedSystem().mirror.mirror_val, "win10_pro_x64");
  EXPECT_EQ(ReadLastSelectedImage(), "");
  EXPECT_FALSE(W(L"btn_renew")->IsDisabled());
  // A cancelled dialog changes nothing; a confirmed one is taken and saved.
  SelectedSystemImageInfo other{"win11", "Windows 11", "", {}};
  other.mirror.mirror_val = "win11_pro_x64";
  other.mirror.mirror_name = "专业版 23H2";
  page->ApplyDialogResult(2, other);
  EXPECT_EQ(page->GetSelectedSystem().mirror.mirror_val, "win10_pro_x64");
  page->ApplyDialogResult(1, other);
  EXPECT_EQ(Text(W(L"text_select_system")), L"Windows 11 专业版 23H2");
  EXPECT_EQ(ReadLastSelectedImage(), "win11_pro_x64");

  // The dialog from the page: confirmed with the tile it preselects.
  drv::OnModal(L"LAYOUT:XML_DLG_SELECT_SYSTEM", {[] {
                 EXPECT_TRUE(Until([] { return !W(L"btn_close")->IsDisabled(); }));
                 EXPECT_TRUE(W(L"btn_selection_win11")->IsChecked());
                 EXPECT_TRUE(drv::Click(L"btn_confirm"));
               }});
  ASSERT_TRUE(drv::Click(L"btn_select_system"));
  drv::PumpUntilIdle();
  EXPECT_EQ(page->GetSelectedSystem().mirror.mirror_val, "win11_pro_x64");

  // The start button leads to the environment test (whose run on this bare machine goes on to the
  // error page: the first switch is the one this page makes).
  static std::vector<std::pair<int, int>> switches;
  static STabCtrl* status = nullptr;
  switches.clear();
  status = sobj_cast<STabCtrl>(W(L"tabctrl_page_online_renew_status"));
  W(L"tabctrl_page_online_renew_work")->subscribeEvent(EVT_TAB_SELCHANGED, Subscriber(+[](EventArgs* e) {
                                                         switches.emplace_back(
                                                             static_cast<EventTabSelChanged*>(e)->uNewSel,
                                                             status->GetCurSel());
                                                         return false;
                                                       }));
  ASSERT_TRUE(drv::Click(L"btn_renew"));
  drv::PumpUntilIdle();
  ASSERT_FALSE(switches.empty());
  // The environment test, bound first, has moved the strip to its step.
  EXPECT_EQ(switches.front(), std::make_pair(1, 1));
}

// Each arrival at the restart page sends one "process" record naming the chosen system, its version
// and the architecture word of its image: "x64" for the code 2, "x86" for 1, "UnKnown" otherwise.
TEST_F(OnlineSelectTest, EachArrivalAtTheRestartPageNamesTheSystemAndItsArchitecture) {
  server_->put_data("config.json", R"({"code":200,"msg":"ok","data":{"downloadToken":"T0K3N","ReportSwitch":"1"}})");
  Forget();
  OnlineRenewSelectWorkHandler* page = OpenWithChoice();
  ASSERT_NE(page, nullptr);
  // The records handed to the statistics sender, as the machine saw them.
  auto systems = [] {
    std::vector<std::string> out;
    for (const auto& e : hostfs::JsonLines("out/stats.jsonl")) {
      const auto content = nlohmann::json::parse(e.value("content", "{}"));
      if (content.value("type", "") != "process" || !content["ext_data"].contains("system")) continue;
      EXPECT_EQ(content["window"], "MainWnd");
      const auto& ext = content["ext_data"];
      EXPECT_EQ(ext["event_type"], "parameter");
      EXPECT_EQ(ext["condition_result"], "1");
      EXPECT_EQ(ext["condition_cause"], "");
      out.push_back(ext["system"]);
    }
    return out;
  };
  const struct {
    const char* arch;
    const char* system;
  } rows[] = {{"amdx64", "win10 22H2 x64"},
              {"AMDX64", "win10 22H2 x64"},
              {"x86", "win10 22H2 x86"},
              {"arm64", "win10 22H2 UnKnown"}};
  STabCtrl* work = Tab(L"tabctrl_page_online_renew_work");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.arch);
    SelectedSystemImageInfo& chosen = page->GetSelectedSystem();
    chosen.system_val = "win10";
    chosen.mirror.version = "22H2";
    chosen.mirror.arch = r.arch;
    std::vector<std::string> expected = systems();
    expected.push_back(r.system);
    ASSERT_TRUE(work->SetCurSel(4));
    ASSERT_TRUE(work->SetCurSel(3));
    EXPECT_EQ(systems(), expected);
  }
}

// The program is closed while the dialog loads (its own close button is off then): the dialog's
// loop ends with the main loop's, its load's pause ends with it, and the page keeps its choice.
TEST_F(OnlineSelectTest, ClosingTheProgramDuringTheDialogsLoadEndsItQuietly) {
  OnlineRenewSelectWorkHandler* page = OpenWithChoice();
  ASSERT_NE(page, nullptr);
  const std::string before = page->GetSelectedSystem().mirror.mirror_val;
  // No network: the load pauses 1.5 s on the clock, which stands still here.
  SetProbe(L"http://127.0.0.1:1/");
  bool loading = false;
  drv::OnModal(L"LAYOUT:XML_DLG_SELECT_SYSTEM", {[&] {
                 const size_t waiting = qx::clock::Waiters();
                 for (int i = 0; i < 500 && qx::clock::Waiters() <= waiting; ++i)
                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                 loading = W(L"btn_close")->IsDisabled() && Text(W(L"text_status")) == L"加载中";
                 PostMessageW(CMainDlg::Instance()->m_hWnd, WM_CLOSE, 0, 0);
               }});
  ASSERT_TRUE(drv::Click(L"btn_select_system"));
  drv::PumpUntilIdle();
  EXPECT_TRUE(loading);
  EXPECT_EQ(drv::RunningModal(L"LAYOUT:XML_DLG_SELECT_SYSTEM"), nullptr);
  EXPECT_TRUE(DropQuit()) << "the close asked the main loop to end";
  EXPECT_EQ(page->GetSelectedSystem().mirror.mirror_val, before);
}

TEST_F(OnlineSelectTest, AnEncryptedSystemDriveKeepsTheStartButtonOff) {
  machine_.Set("drives.C.bitlocker", true);
  OnlineRenewSelectWorkHandler* page = OpenWithChoice();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(W(L"btn_renew")->IsDisabled());
  EXPECT_TRUE(Shown(L"wnd_bitlocker_tip"));
  EXPECT_EQ(Text(W(L"text_system_letter")), L"C: [加密]");
  // A confirmed choice enables it until the next refresh.
  page->ApplyDialogResult(1, page->GetSelectedSystem());
  EXPECT_FALSE(W(L"btn_renew")->IsDisabled());
  ASSERT_TRUE(drv::Click(L"wnd_info_refresh"));
  drv::PumpUntilIdle();
  EXPECT_TRUE(W(L"btn_renew")->IsDisabled());
}

}  // namespace
}  // namespace maintest
