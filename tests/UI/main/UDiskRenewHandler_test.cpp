// The USB page in the main window on the manual clock, with the maker's server for the catalogue:
// which disks the device choice lists, when the list is refreshed, the make button's rule, the
// commands' texts and their stick found again after the confirmation, the error page's panels and
// buttons, and the container's routing.
#include "UDiskRenew/UDiskRenewHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "BLLUserMgr.h"
#include "ServiceSettings.h"
#include "UDiskRenew/UDiskRenewPrepare.h"
#include "host_files.h"
#include "network_probe.h"
#include "test_paths.h"
#include "main_support.h"
#include "maker_server.h"
#include "qx/disks.h"
#include "qx/toolsinstall.h"
#include "qx/utf8.h"
#include "uikit/SComboBoxEx.h"
#include "vendor_modules.h"

namespace maintest {
namespace {

using qx::machine::Json;

constexpr uint64_t kLimit = 8065646592ull;

const char kUDiskCatalogue[] = R"({"code":200,"msg":"ok","result":[
 {"system_val":"win10","system_name":"Windows 10","logo_url":"{base}/files/logos/win10.png","data":[
  {"mirror_val":"win10_pro_x64","mirror_name":"专业版","is_recommend":1,"mirror_index":1,"arch":"amdx64",
   "mirror_size":3000,"mirror_url":"{base}{sp}/files/images/win10.esd","mirror_md5":"aa","mirror_version":19045,
   "version":"22H2"}]}]})";

class UDiskPageTest : public qx::test::OnMakerServer<InstalledMainWndTest> {
 protected:
  // The online page has widgets of the same names: the USB page's come first, then any other
  // (a box's text).
  static SWindow* W(const wchar_t* name) {
    SWindow* page = drv::Find(L"page_udisk_renew");
    SWindow* w = page ? page->FindChildByName(name) : nullptr;
    return w ? w : drv::Find(name);
  }
  void SetUp() override {
    MainWndTest::SetUp();
    machine_.Set("modules", qx::test::MissingVendorModules(true));
    server_->put_data("catalogue.json", kUDiskCatalogue);
    server_->put_data("faults.json", "[]");
    qx::test::InstallProduct(machine_.Root(), server_);
    SetProbeUrl(L"http://127.0.0.1:1/");  // no network unless a test says otherwise
    Forget();
  }
  // A disk as qxmachine disk add makes it; its number.
  uint32_t AddDisk(uint64_t size, bool removable, const std::string& bus) {
    qx::disks::NewDisk spec;
    spec.size = size;
    spec.removable = removable;
    spec.bus = bus;
    uint32_t number = 0;
    std::string error;
    EXPECT_TRUE(qx::disks::AddDisk(machine_.Root(), spec, &number, &error)) << error;
    return number;
  }
  // The main window past its start-up on the USB tab, its first list shown.
  CMainDlg* Open() {
    drv::OnModal(L"LAYOUT:XML_DLG_WELCOME", {[] { EXPECT_TRUE(drv::Click(L"btn_confirm")); }});
    CMainDlg* dlg = CMainDlg::CreateMainWindow();
    EXPECT_TRUE(Until([dlg] { return dlg->IsReady() && !drv::StepsPending(); }));
    EXPECT_TRUE(drv::Click(L"btn_navigation_udisk_renew"));
    drv::PumpUntilIdle();
    return dlg;
  }
  static SComboBoxEx* Combo() { return sobj_cast<SComboBoxEx>(W(L"cbx_select_udisk")); }
  // The stick leaves the machine and the page hears of it; its list holds `left` sticks then.
  void Pull(CMainDlg* dlg, uint32_t number, int left) {
    std::string error;
    ASSERT_TRUE(qx::disks::Update(
        machine_.Root(),
        [&](qx::disks::State& s, std::string*) {
          std::erase_if(s.disks, [&](const qx::disks::Disk& d) { return d.number == number; });
          return true;
        },
        &error))
        << error;
    SendMessageW(dlg->m_hWnd, WM_DEVICECHANGE, 0x8004, 0);
    EXPECT_TRUE(Settle([left] { return Combo()->GetCount() == left; }));
  }
  // The system the make command needs.
  static void ChooseSystem(CMainDlg* dlg) {
    SelectedSystemInfo system;
    system.system_name = "Windows 10";
    dlg->GetUDiskRenewHandler().GetSelectWorkHandler()->ApplyDefaultSystem(system);
  }
  std::string Md5(uint32_t disk) {
    return hostfs::Md5sum(machine_.Root() + "/disks/disk" + std::to_string(disk) + ".img");
  }
  // Pumps without moving the clock until done() holds (workers get real time), up to 30 s.
  static bool Settle(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      drv::PumpUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // A refresh shows item 0 again: the marker is item 1 chosen by hand.
  static void Mark() { Combo()->SetCurSel(1); }
  static bool Refreshed() { return Combo()->GetCurSel() == 0; }
  // Gives a running refresh time to end; a refresh would select item 0.
  static bool RefreshedWithin(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      drv::PumpUntilIdle();
      if (Refreshed()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  static bool Enabled(const wchar_t* name) { return !W(name)->IsDisabled(TRUE); }
  static bool Shown(const wchar_t* name) { return W(name)->IsVisible(TRUE); }
  static std::vector<std::wstring> Items() {
    std::vector<std::wstring> items;
    for (int i = 0; i < Combo()->GetCount(); ++i) items.push_back(Combo()->GetLBText(i).c_str());
    return items;
  }
  // Runs `act`, noting each text box it opens and answering it with `answer`.
  static std::vector<std::wstring> Boxes(const std::function<void()>& act, const wchar_t* answer,
                                         const std::function<void()>& underBox = nullptr) {
    std::vector<std::wstring> seen;
    std::function<void()> arm = [&] {
      drv::OnModal(L"LAYOUT:XML_DLG_CUSTOM_TEXT", {[&] {
                     seen.push_back(Text(W(L"text_content")));
                     if (underBox && seen.size() == 1) underBox();
                     arm();
                     EXPECT_TRUE(drv::Click(answer));
                   }});
    };
    arm();
    act();
    drv::PumpUntilIdle();
    drv::ClearSteps();
    return seen;
  }
};

TEST_F(UDiskPageTest, OnlyUsbSticksAreListedAndTheMakeButtonNeedsASystemAndMoreThan8065646592Bytes) {
  AddDisk(32ull << 30, false, "sata");
  AddDisk(kLimit, true, "usb");
  // Images hold whole sectors: the size one byte over the limit is the record's.
  const uint32_t over = AddDisk(kLimit + 512, true, "usb");
  std::string error;
  ASSERT_TRUE(qx::disks::Update(
      machine_.Root(),
      [&](qx::disks::State& s, std::string*) {
        s.Find(over)->size = kLimit + 1;
        return true;
      },
      &error))
      << error;
  CMainDlg* dlg = Open();
  ASSERT_TRUE(Settle([] { return Combo()->GetCount() == 2; })) << Combo()->GetCount();
  for (const std::wstring& item : Items()) EXPECT_NE(item.find(L"7.51GB"), std::wstring::npos) << item;
  EXPECT_TRUE(Enabled(L"btn_udisk_clean"));
  UDiskRenewSelectWorkHandler* page = dlg->GetUDiskRenewHandler().GetSelectWorkHandler();
  // The probe gets no answer: no system is chosen, whatever the stick.
  EXPECT_TRUE(page->GetSelectedSystem().system_name.empty());
  EXPECT_FALSE(Enabled(L"btn_make_boot_udisk"));
  EXPECT_FALSE(Shown(L"wnd_space_not_enough_tip"));
  SelectedSystemInfo system;
  system.system_name = "Windows 10";
  system.mirror.mirror_name = "专业版";
  page->ApplyDefaultSystem(system);
  EXPECT_EQ(Text(W(L"text_select_system")), L"Windows 10 专业版");
  struct Case {
    int item;
    bool make, warning;
  } cases[] = {{0, false, true}, {1, true, false}, {0, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Combo()->SetCurSel(c.item);
    EXPECT_EQ(Enabled(L"btn_make_boot_udisk"), c.make);
    EXPECT_EQ(Shown(L"wnd_space_not_enough_tip"), c.warning);
  }
}

TEST_F(UDiskPageTest, WithoutSticksTheListDoesNotDropDownAndBothCommandsAreOff) {
  Open();
  drv::PumpUntilIdle();
  ASSERT_TRUE(Settle([] { return !Enabled(L"btn_udisk_clean"); }));
  EXPECT_EQ(Combo()->GetCount(), 0);
  Combo()->DropDown();
  drv::PumpUntilIdle();
  EXPECT_FALSE(Combo()->IsDropdown());
  EXPECT_FALSE(Enabled(L"btn_make_boot_udisk"));
  EXPECT_FALSE(Shown(L"wnd_space_not_enough_tip"));
  AddDisk(16008609792ull, true, "usb");
  SendMessageW(CMainDlg::Instance()->m_hWnd, WM_DEVICECHANGE, 0x8000, 0);
  ASSERT_TRUE(Settle([] { return Combo()->GetCount() == 1; }));
  Combo()->DropDown();
  drv::PumpUntilIdle();
  EXPECT_TRUE(Combo()->IsDropdown());
  Combo()->CloseUp();
}

TEST_F(UDiskPageTest, ABurstOfNodeChangesRefreshesOnceAndOnceMoreASecondAfterTheLast) {
  AddDisk(16008609792ull, true, "usb");
  AddDisk(16008609792ull, true, "usb");
  CMainDlg* dlg = Open();
  ASSERT_TRUE(Settle([] { return Combo()->GetCount() == 2; }));
  qx::clock::Advance(1001);  // the last refresh time is over a second old
  drv::PumpUntilIdle();
  Mark();
  for (int i = 0; i < 5; ++i) {
    if (i) qx::clock::Advance(60);
    SendMessageW(dlg->m_hWnd, WM_DEVICECHANGE, 7, 0);  // DBT_DEVNODES_CHANGED
  }
  ASSERT_TRUE(Settle(Refreshed)) << "the first of the burst refreshes at once";
  Mark();
  EXPECT_FALSE(RefreshedWithin(200)) << "the other four only set timer 56";
  qx::clock::Advance(999);
  EXPECT_FALSE(RefreshedWithin(100));
  qx::clock::Advance(1);
  EXPECT_TRUE(Settle(Refreshed)) << "timer 56, a second after the last setting";
  Mark();
  qx::clock::Advance(2000);
  EXPECT_FALSE(RefreshedWithin(100)) << "timer 56 fires once per setting";
}

// Timer 56 is the page's: a stick that arrived without a word reaches the list on it, and no
// other timer runs the page's check.
TEST_F(UDiskPageTest, OnlyTimer56PicksUpAStickThatArrivedUnannounced) {
  AddDisk(16008609792ull, true, "usb");
  CMainDlg* dlg = Open();
  ASSERT_TRUE(Settle([] { return Combo()->GetCount() == 1; }));
  AddDisk(16008609792ull, true, "usb");
  for (WPARAM id : {55, 57, 59, 61, 12345}) {
    SCOPED_TRACE(id);
    W(L"btn_make_boot_udisk")->EnableWindow(TRUE);  // no system chosen: the page's check turns it off
    SendMessageW(dlg->m_hWnd, WM_TIMER, id, 0);
    EXPECT_TRUE(Enabled(L"btn_make_boot_udisk")) << "another timer leaves the page alone";
  }
  SendMessageW(dlg->m_hWnd, WM_TIMER, 56, 0);
  EXPECT_FALSE(Enabled(L"btn_make_boot_udisk")) << "timer 56 checks the make button";
  EXPECT_TRUE(Settle([] { return Combo()->GetCount() == 2; })) << "and lists the new stick";
}

TEST_F(UDiskPageTest, AnArrivalDuringARefreshIsDroppedAndTheShellMessageCountsAsACustomEvent) {
  AddDisk(16008609792ull, true, "usb");
  AddDisk(16008609792ull, true, "usb");
  CMainDlg* dlg = Open();
  ASSERT_TRUE(Settle([] { return Combo()->GetCount() == 2; }));
  Mark();
  // The first refresh cannot end before this thread pumps: the second request finds it running.
  SendMessageW(dlg->m_hWnd, WM_DEVICECHANGE, 0x8000, 0);
  SendMessageW(dlg->m_hWnd, WM_DEVICECHANGE, 0x8004, 0);
  ASSERT_TRUE(Settle(Refreshed));
  Mark();
  EXPECT_FALSE(RefreshedWithin(200));
  // WM_APP+7 refreshes at once and kills a timer set just before.
  SendMessageW(dlg->m_hWnd, WM_DEVICECHANGE, 7, 0);
  LRESULT r = SendMessageW(dlg->m_hWnd, UDiskRenewSelectWorkHandler::kMediaNotify, 0, 0);
  EXPECT_EQ(r, 0);
  ASSERT_TRUE(Settle(Refreshed));
  Mark();
  qx::clock::Advance(1500);
  EXPECT_FALSE(RefreshedWithin(100));
}

TEST_F(UDiskPageTest, TheCatalogueSystemArrivesOnceTheWindowIsReady) {
  SetProbeUrl(qx::utf8::Decode(server_->url() + "/"));
  auto expected = CSrvProduct::LoadImageCatalogue();
  ASSERT_TRUE(expected.has_value());
  CMainDlg* dlg = Open();
  // The worker polls the ready flag on the clock: the wait moves it on.
  ASSERT_TRUE(Until([] { return !Text(W(L"text_select_system")).empty(); }));
  const SelectedSystemInfo& chosen = dlg->GetUDiskRenewHandler().GetSelectWorkHandler()->GetSelectedSystem();
  EXPECT_EQ(chosen.system_name, expected->selected.system_name);
  EXPECT_EQ(Text(W(L"text_select_system")),
            qx::utf8::Decode(expected->selected.system_name + " " + expected->selected.mirror.mirror_name));
}

TEST(UDiskRenewPrepare, DriveTextsShowLettersAndCapacityAndCodesInHex) {
  struct Case {
    const char* what;
    std::vector<char> letters;
    uint64_t size;
    std::wstring text;
  } cases[] = {
      {"one letter", {'e'}, 15518924800ull, L"E:14.45GB"},
      {"two letters", {'E', 'f'}, 16008609792ull, L"E:F:14.91GB"},
      {"no letter", {}, 16008609792ull, L"14.91GB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UsbDeviceInfo d;
    d.DriveLetters = c.letters;
    d.Size = c.size;
    EXPECT_EQ(L"U盘[" + UDiskRenewPrepare::DriveText(d) + L"]格式化成功！", L"U盘[" + c.text + L"]格式化成功！");
  }
  EXPECT_EQ(UDiskRenewPrepare::FailureLines(L"E:14.45GB", 1117),
            (std::vector<std::wstring>{L"U盘[E:14.45GB]格式化失败！", L"错误码：0x45d"}));
}

TEST_F(UDiskPageTest, AClosedConfirmationChangesNothingAndAStickGoneUnderItFailsWith0x37) {
  AddDisk(16008609792ull, true, "usb");
  const uint32_t second = AddDisk(16008609792ull, true, "usb");
  CMainDlg* dlg = Open();
  ASSERT_TRUE(Settle([] { return Combo()->GetCount() == 2; }));
  UDiskRenewSelectWorkHandler* page = dlg->GetUDiskRenewHandler().GetSelectWorkHandler();
  SelectedSystemInfo system;
  system.system_name = "Windows 10";
  page->ApplyDefaultSystem(system);
  const std::wstring confirm =
      L"制作启动U盘会清除所选U盘的所有文件，\n若有重要资料请备份后重试。\n\n确认开始制作U盘启动盘吗?\n";
  for (const wchar_t* answer : {L"btn_cancel", L"btn_close"}) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(Boxes([] { EXPECT_TRUE(drv::Click(L"btn_make_boot_udisk")); }, answer),
              (std::vector<std::wstring>{confirm}));
    EXPECT_EQ(page->GetPeDriveLetter(), '\xFF');
    EXPECT_EQ(dlg->GetUDiskRenewHandler().GetCurrentPage(), 0);
  }
  // The second stick is chosen; it is pulled while the confirmation is open and the list is
  // refreshed under it.
  Combo()->SetCurSel(1);
  auto pull = [&] { Pull(dlg, second, 1); };
  std::vector<std::wstring> boxes =
      Boxes([] { EXPECT_TRUE(drv::Click(L"btn_make_boot_udisk")); }, L"btn_confirm", pull);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], L"U盘[14.91GB]格式化失败！\n错误码：0x37\n");
  EXPECT_EQ(dlg->GetUDiskRenewHandler().GetCurrentPage(), 0);
  EXPECT_EQ(page->GetDataDriveLetter(), '\xFF');
}

TEST_F(UDiskPageTest, AFailedMakeOnWindows6ShowsTheWindows7TipInsteadOfTheCode) {
  machine_.Set("windows.major", 6);
  machine_.Set("windows.minor", 3);
  machine_.Set("windows.build", 9600);
  AddDisk(16008609792ull, true, "usb");
  const uint32_t second = AddDisk(16008609792ull, true, "usb");
  CMainDlg* dlg = Open();
  ASSERT_TRUE(Settle([] { return Combo()->GetCount() == 2; }));
  ChooseSystem(dlg);
  Combo()->SetCurSel(1);
  std::vector<std::wstring> boxes =
      Boxes([] { EXPECT_TRUE(drv::Click(L"btn_make_boot_udisk")); }, L"btn_confirm", [&] { Pull(dlg, second, 1); });
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1],
            L"在 Windows 7 系统下制作启动U盘可能会失败。\n\n请使用 Windows 10 及以上版本的电脑制作启动U盘。\n");
  EXPECT_EQ(dlg->GetUDiskRenewHandler().GetCurrentPage(), 0);
}

// Off: in this process the preparation under the page ends with 1117 (not yet understood); the
// same flow passes through qxdev udisk page.
TEST_F(UDiskPageTest, AListRefreshedUnderTheConfirmationStillPreparesTheChosenStickAndTheDownloadPageFollows) {
  std::string error;
  ASSERT_TRUE(qx::toolsinstall::InstallModules(qx::test::BinDir() + "/system32", L"C:\\Windows\\System32", &error))
      << error;
  // The smallest sticks whose data partition still takes FAT32's 65,536 clusters: the command is
  // called as the button would.
  const uint32_t first = AddDisk(3ull << 30, true, "usb");
  const uint32_t chosen = AddDisk(3ull << 30, true, "usb");
  const uint32_t last = AddDisk(3ull << 30, true, "usb");
  const std::string firstMd5 = Md5(first), chosenMd5 = Md5(chosen), lastMd5 = Md5(last);
  CMainDlg* dlg = Open();
  ASSERT_TRUE(Settle([] { return Combo()->GetCount() == 3; }));
  UDiskRenewSelectWorkHandler* page = dlg->GetUDiskRenewHandler().GetSelectWorkHandler();
  Combo()->SetCurSel(1);
  // The preparation waits on the clock: its loop runs while the wait moves the clock on.
  drv::OnModal(L"LAYOUT:XML_FORMAT_TIP", {[] {
                 drv::WaitStep([] { return !drv::RunningModal(L"LAYOUT:XML_FORMAT_TIP"); }, 600000,
                               [](bool ended) { EXPECT_TRUE(ended); });
               }});
  // A refresh under the confirmation shows item 0, the first stick, as chosen.
  auto refresh = [&] {
    SendMessageW(dlg->m_hWnd, WM_DEVICECHANGE, 0x8000, 0);
    EXPECT_TRUE(Settle(Refreshed));
  };
  std::vector<std::wstring> boxes = Boxes([page] { page->OnBtnMakeBootUDisk(); }, L"btn_confirm", refresh);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], L"U盘[3.00GB]格式化成功！\n");
  EXPECT_EQ(page->GetSelectedDevice().DriveIndex, static_cast<int32_t>(0x80 + chosen));
  EXPECT_EQ(page->GetPeDriveLetter(), 'E');
  EXPECT_EQ(page->GetDataDriveLetter(), 'F');
  EXPECT_EQ(Md5(first), firstMd5);
  EXPECT_EQ(Md5(last), lastMd5);
  EXPECT_NE(Md5(chosen), chosenMd5);
  EXPECT_EQ(dlg->GetUDiskRenewHandler().GetCurrentPage(), 1);
  EXPECT_EQ(Tab(L"tabctrl_page_udisk_renew_status")->GetCurSel(), 1) << "steps 01 and 02 active";
}

TEST_F(UDiskPageTest, TheErrorPageShowsOnePanelPerKindAndItsButtonsGoWhereTheKindSays) {
  CMainDlg* dlg = Open();
  UDiskRenewHandler& usb = dlg->GetUDiskRenewHandler();
  const wchar_t* panels[] = {L"wnd_download_error_workspace", L"wnd_download_error_need_space",
                             L"wnd_download_error_network", L"wnd_download_error_common"};
  auto shownPanels = [&] {
    std::string s;
    for (const wchar_t* p : panels) s += Shown(p) ? '1' : '0';
    return s;
  };
  usb.ShowError(2);
  usb.ShowError(4);
  EXPECT_EQ(usb.GetCurrentPage(), 0) << "kinds 2 and 4 have their own entries";
  usb.ShowNeedSpaceError(L"D", L"12.00GB");
  usb.ShowNeedSpaceError(L"E", L"3.50GB");
  drv::PumpUntilIdle();
  EXPECT_EQ(usb.GetCurrentPage(), 3);
  EXPECT_EQ(shownPanels(), "0100");
  EXPECT_EQ(Text(W(L"text_drive")), L"E");
  EXPECT_EQ(Text(W(L"text_need_space")), L"3.50GB");
  usb.ShowError(3);
  EXPECT_EQ(shownPanels(), "0010");
  usb.ShowErrorText(L"解压PE失败");
  EXPECT_EQ(shownPanels(), "0001");
  EXPECT_EQ(Text(W(L"text_common_error")), L"解压PE失败");
  struct Case {
    int kind;
    const wchar_t* button;
    int page;
  } cases[] = {{1, L"btn_error_retry", 1},     {2, L"btn_error_retry", 0},     {3, L"btn_error_retry", 1},
               {1, L"btn_error_back_home", 0}, {2, L"btn_error_back_home", 0}, {4, L"btn_error_back_home", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    if (c.kind == 2)
      usb.ShowNeedSpaceError(L"D", L"1GB");
    else if (c.kind == 4)
      usb.ShowErrorText(L"x");
    else
      usb.ShowError(c.kind);
    drv::PumpUntilIdle();
    SWindow* shown = W(panels[c.kind - 1]);
    ASSERT_TRUE(drv::Click(shown->FindChildByName(c.button)));
    drv::PumpUntilIdle();
    EXPECT_EQ(usb.GetCurrentPage(), c.page);
  }
  usb.ShowErrorText(L"x");
  EXPECT_EQ(W(L"wnd_download_error_common")->FindChildByName(L"btn_error_retry"), nullptr);
}

TEST_F(UDiskPageTest, TheErrorPageLinksAndAdvertOpenTheMakersPages) {
  CMainDlg* dlg = Open();
  UDiskRenewErrorHandler* error = dlg->GetUDiskRenewHandler().GetErrorHandler();
  dlg->GetUDiskRenewHandler().ShowError(1);
  drv::PumpUntilIdle();
  ASSERT_TRUE(drv::Click(L"link_tutorial_partition"));
  drv::PumpUntilIdle();
  ASSERT_TRUE(drv::Click(L"link_tutorial_bitlocker"));
  drv::PumpUntilIdle();
  error->OnBtnAd();
  std::vector<Json> opened = hostfs::JsonLines("out/shellexecute.jsonl");
  ASSERT_EQ(opened.size(), 3u);
  const ServiceSettings& s = ServiceSettings::Load();
  EXPECT_NE(opened[0].dump().find(s.site_base + "support/3611.html"), std::string::npos) << opened[0].dump();
  EXPECT_NE(opened[1].dump().find(s.site_base + "support/4068.html"), std::string::npos) << opened[1].dump();
  EXPECT_NE(opened[2].dump().find(s.product_page), std::string::npos) << opened[2].dump();
}

TEST_F(UDiskPageTest, TheContainerTakesOnlyItsOwnClicksAndLetsEveryTimerThrough) {
  {
    UDiskRenewHandler unbound;
    SWindow outside;
    outside.SetName(L"btn_error_back_home");
    EventCmd click(&outside);
    EXPECT_FALSE(unbound.HandleEvent(&click)) << "nothing before Init";
    LRESULT r = 77;
    EXPECT_FALSE(unbound.ProcessWindowMessage(nullptr, WM_TIMER, 56, 0, r));
  }
  CMainDlg* dlg = Open();
  UDiskRenewHandler& usb = dlg->GetUDiskRenewHandler();
  usb.ShowError(3);
  SWindow outside;
  outside.SetName(L"btn_error_back_home");
  EventCmd click(&outside);
  click.nameFrom = L"btn_error_back_home";
  EXPECT_FALSE(usb.HandleEvent(&click));
  EXPECT_EQ(usb.GetCurrentPage(), 3);
  for (WPARAM id : {56, 59, 60, 61, 12345}) {
    SCOPED_TRACE(id);
    LRESULT r = 77;
    EXPECT_FALSE(usb.ProcessWindowMessage(dlg->m_hWnd, WM_TIMER, id, 0, r));
  }
  LRESULT r = 77;
  EXPECT_TRUE(usb.ProcessWindowMessage(dlg->m_hWnd, WM_DEVICECHANGE, 0x1234, 0, r));
  EXPECT_EQ(r, 0);
}

}  // namespace
}  // namespace maintest
