// The hardware information dialog on the headless toolkit and the manual clock, over machines whose
// WMI rows are pinned: the cards as a golden and the edge cases of their texts, the loading dots,
// WMI out of reach, and closing while the worker is still in WMI.
#include "HardwareInfoDlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "art_support.h"
#include "qx/clock.h"
#include "qx/faults.h"
#include "qx/utf8.h"
#include "test_paths.h"

namespace uikittest {
namespace {

using qx::machine::Json;

const unsigned kLoadWaitMs = 20000;

Json Fixture(const std::string& name) {
  std::ifstream in(qx::test::SourceDir() + "/tests/fixtures/hardware_info/" + name);
  return Json::parse(in);
}

std::string Flat(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c == L'\n' ? " / " : qx::utf8::Encode(std::wstring(1, c));
  return out;
}

class HardwareInfoDlgTest : public UiKitTest {
 protected:
  void TearDown() override {
    qx::faults::Clear();
    UiKitTest::TearDown();
  }
  static SWindow* W(const wchar_t* name) { return drv::Find(name); }
  static std::string Text(const wchar_t* name) { return qx::utf8::Encode(std::wstring(W(name)->GetWindowText())); }
  static bool Shown(const wchar_t* name) { return W(name)->IsVisible(TRUE) != FALSE; }
  static bool Ended() { return Shown(L"wnd_content") || Text(L"text_status_ex").empty(); }
  static HardwareInfoTileViewAdapter* Adapter() {
    auto* view = sobj_cast<STileView>(W(L"tv_hardware_info"));
    return view ? static_cast<HardwareInfoTileViewAdapter*>(view->GetAdapter()) : nullptr;
  }
  // The lines qxdev prints for the loaded dialog.
  static std::vector<std::string> Lines() {
    std::vector<std::string> lines{"version " + Text(L"text_system_version")};
    for (const HardwareTileItem& t : Adapter()->GetTiles())
      lines.push_back("tile " + qx::utf8::Encode(t.title) + " | " + Flat(t.content));
    return lines;
  }
  // Moves the manual clock a second at a time while the worker sleeps on it, until pred holds:
  // WMI's retries pause 5.5 s in all, too long to step through a millisecond at a time.
  static bool SkipPauses(const std::function<bool()>& pred) {
    for (int i = 0; i < 20000 && !pred(); ++i) {
      if (qx::clock::Waiters() > 0) qx::clock::Advance(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      drv::PumpUntilIdle();
    }
    return pred();
  }
  // Opens a dialog over no owner, runs `loaded` once its load has ended, then leaves by btn_back.
  static INT_PTR RunLoaded(HardwareInfoDlg& dlg, const std::function<void()>& loaded) {
    INT_PTR code = -1;
    drv::RunSteps({[&] { code = dlg.DoModal(nullptr); },
                   [&] {
                     EXPECT_TRUE(drv::WaitFor(Ended, kLoadWaitMs));
                     drv::PumpUntilIdle();
                     loaded();
                     EXPECT_TRUE(drv::Click(L"btn_back"));
                   }});
    drv::PumpUntilIdle();
    EXPECT_FALSE(drv::StepsPending());
    return code;
  }
};

TEST_F(HardwareInfoDlgTest, APinnedMachinesCardsMatchTheGoldenAndShowInTheView) {
  machine_.Set("wmi", Fixture("pinned.json"));
  std::ifstream golden(qx::test::SourceDir() + "/tests/fixtures/hardware_info/pinned_lines.txt");
  std::vector<std::string> want;
  for (std::string line; std::getline(golden, line);)
    if (line.rfind("end ", 0) != 0) want.push_back(line);
  HardwareInfoDlg dlg;
  INT_PTR code = RunLoaded(dlg, [&] {
    EXPECT_EQ(Lines(), want);
    EXPECT_FALSE(Shown(L"wnd_status"));
    EXPECT_FALSE(W(L"btn_close")->IsDisabled());
    // The first card as the view shows it: its icon, title and content.
    auto* view = sobj_cast<STileView>(W(L"tv_hardware_info"));
    ASSERT_EQ(view->GetCountInRow(), 3);
    SItemPanel* first = view->GetItemPanel(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FindChildByName(L"img_icon")->GetSkinName(), L"skin_hardware_info_icon_system");
    EXPECT_EQ(first->FindChildByName(L"text_title")->GetWindowText(), L"操作系统");
    EXPECT_EQ(first->FindChildByName(L"text_content")->GetWindowText(),
              L"Microsoft Windows 10 专业版\nBuild 19045 64 位");
    drv::Advance(1000);
    EXPECT_EQ(Text(L"text_status_ex"), "") << "timer 1001 stopped with the cards";
  });
  EXPECT_EQ(code, 8);
}

TEST_F(HardwareInfoDlgTest, CardTextsFollowTheRecordsEdgeCases) {
  const Json pc = {{"PNPDeviceID", "PCI\\VEN_1"}};
  auto with = [](Json row, const Json& more) {
    row.update(more);
    return row;
  };
  struct Case {
    const char* what;
    Json wmi;
    std::vector<std::string> cards;   // "title | content" of the cards that must be there
    std::vector<std::string> absent;  // titles that must not be
  } cases[] = {
      {"8 GiB and 4 GiB make 12 GB",
       {{"Win32_PhysicalMemory", {{{"Capacity", "8589934592"}}, {{"Capacity", "4294967296"}}}}},
       {"内存容量 | 12 GB"},
       {}},
      {"under 1 GiB in all is 0 GB",
       {{"Win32_PhysicalMemory", {{{"Capacity", "536870912"}}, {{"Capacity", "268435456"}}}}},
       {"内存容量 | 0 GB"},
       {}},
      {"100 Mbit/s is 0 Gbps",
       {{"Win32_NetworkAdapter",
         {with(pc, {{"NetConnectionID", "eth"}, {"MACAddress", "AA"}, {"Speed", "100000000"}})}}},
       {"网卡 | eth / [AA] / 0 Gbps"},
       {}},
      {"2.5 Gbit/s is 2 Gbps, and only the first adapter counts",
       {{"Win32_NetworkAdapter",
         {with(pc, {{"NetConnectionID", "a"}, {"MACAddress", "A1"}, {"Speed", "2500000000"}}),
          with(pc, {{"NetConnectionID", "b"}, {"MACAddress", "B1"}, {"Speed", "1000000000"}}),
          with(pc, {{"NetConnectionID", "c"}, {"MACAddress", "C1"}, {"Speed", "1000000000"}})}}},
       {"网卡 | a / [A1] / 2 Gbps"},
       {}},
      {"only the first of two graphics adapters",
       {{"Win32_VideoController",
         {with(pc, {{"Name", "First"}, {"AdapterRAM", 2147483647}}),
          with(pc, {{"Name", "Second"}, {"AdapterRAM", 1048576}})}}},
       {"显卡 | First / (2047 MB)"},
       {}},
      {"no graphics or network adapter: no card for them",
       {{"Win32_VideoController", Json::array()}, {"Win32_NetworkAdapter", Json::array()}},
       {},
       {"显卡", "网卡"}},
      {"an unlabelled C: and disks numbered in query order",
       {{"Win32_LogicalDisk",
         {{{"Name", "D:"}, {"DriveType", 3}, {"VolumeName", "Data"}, {"FileSystem", "NTFS"}, {"Size", "1024"}},
          {{"Name", "C:"}, {"DriveType", 3}, {"VolumeName", ""}, {"FileSystem", "NTFS"}, {"Size", "500000000000"}}}}},
       {"硬盘1 | D: [Data] / 1024.00B (NTFS)", "硬盘2 | C: [本地磁盘] / 465.66GB (NTFS)"},
       {"硬盘3"}},
      {"no local disk: no disk card", {{"Win32_LogicalDisk", Json::array()}}, {}, {"硬盘1"}},
      {"a chassis neither notebook nor desktop ends the model line in a blank",
       {{"Win32_ComputerSystem", {{{"Manufacturer", "M"}, {"Model", "X"}}}},
        {"Win32_SystemEnclosure", {{{"ChassisTypes", {17}}}}}},
       {"电脑型号 | M X "},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine_.Set("wmi", c.wmi);
    HardwareInfoDlg dlg;
    RunLoaded(dlg, [&] {
      std::vector<std::string> lines = Lines();
      for (const std::string& card : c.cards)
        EXPECT_NE(std::find(lines.begin(), lines.end(), "tile " + card), lines.end()) << card;
      for (const std::string& title : c.absent)
        for (const std::string& line : lines) EXPECT_NE(line.rfind("tile " + title + " |", 0), 0u) << line;
      // The seven cards that are always there come first, in their order.
      ASSERT_GE(lines.size(), 8u);
      const char* always[] = {"操作系统", "主板信息", "BIOS日期", "电脑型号", "处理器", "BIOS版本", "内存容量"};
      for (size_t i = 0; i < 7; ++i) EXPECT_EQ(lines[i + 1].rfind(std::string("tile ") + always[i] + " |", 0), 0u);
    });
  }
}

TEST_F(HardwareInfoDlgTest, DotsRunWhileLoadingAndStopWithTheFailureOfWmiOutOfReach) {
  // Every connection fails: the worker pauses 100, 200 ... 1000 ms between its 11 attempts.
  qx::faults::Add({{"call", "ConnectServer"}, {"error", 0x80004005u}});
  HardwareInfoDlg dlg;
  std::vector<std::string> dots;
  INT_PTR code = -1;
  drv::RunSteps({[&] { code = dlg.DoModal(nullptr); },
                 [&] {
                   EXPECT_TRUE(Shown(L"wnd_status"));
                   EXPECT_FALSE(Shown(L"wnd_content"));
                   EXPECT_EQ(Text(L"text_status"), "正在加载硬件信息");
                   EXPECT_TRUE(W(L"btn_close")->IsDisabled());
                   for (int i = 0; i < 5; ++i) {
                     drv::Advance(100);
                     dots.push_back(Text(L"text_status_ex"));
                   }
                   EXPECT_TRUE(SkipPauses(Ended));
                   EXPECT_FALSE(Shown(L"wnd_content"));
                   EXPECT_TRUE(Shown(L"wnd_status"));
                   EXPECT_EQ(Text(L"text_status"), "加载硬件信息失败");
                   EXPECT_FALSE(W(L"btn_close")->IsDisabled());
                   EXPECT_TRUE(Adapter()->GetTiles().empty());
                   drv::Advance(1000);
                   EXPECT_EQ(Text(L"text_status_ex"), "") << "timer 1001 stopped with the failure";
                   EXPECT_TRUE(drv::Click(L"wnd_blank"));
                 }});
  drv::PumpUntilIdle();
  EXPECT_EQ(code, 8);
  // 100 ms a dot, back to one after three.
  EXPECT_EQ(dots, (std::vector<std::string>{".", "..", "...", ".", ".."}));
}

// A dialog that notes when its destruction begins.
class WatchedDlg : public HardwareInfoDlg {
 public:
  explicit WatchedDlg(std::atomic<bool>* going) : going_(going) {}
  ~WatchedDlg() override { *going_ = true; }

 private:
  std::atomic<bool>* going_;
};

TEST_F(HardwareInfoDlgTest, TheBlankStripEndsAtOnceWhileWmiIsBusyAndTheDialogWaitsForTheWorker) {
  // The worker is held in WMI: its first connection fails and it sleeps on the manual clock.
  qx::faults::Add({{"call", "ConnectServer"}, {"nth", 1}, {"error", 0x80004005u}});
  std::atomic<bool> going{false};
  auto dlg = std::make_unique<WatchedDlg>(&going);
  INT_PTR code = -1;
  size_t sleepingAtEnd = 0;
  // Kept past the view: any delivery would have handed it the cards.
  CAutoRefPtr<HardwareInfoTileViewAdapter> adapter;
  drv::RunSteps({[&] { code = dlg->DoModal(nullptr); },
                 [&] {
                   // Real time for the worker to reach its pause; the clock stays where it is.
                   for (int i = 0; i < 20000 && qx::clock::Waiters() == 0; ++i)
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                   ASSERT_GT(qx::clock::Waiters(), 0u);
                   adapter = Adapter();
                   EXPECT_TRUE(drv::Click(L"wnd_blank"));
                   drv::PumpUntilIdle();
                 }});
  drv::PumpUntilIdle();
  sleepingAtEnd = qx::clock::Waiters();
  EXPECT_EQ(code, 8);
  EXPECT_GT(sleepingAtEnd, 0u) << "the dialog ended while the worker was still in WMI";
  // The clock moves on only once the dialog is being destroyed: the destructor waits for the
  // worker, which then finishes its queries and delivers nothing to the window that is gone.
  std::atomic<bool> released{false};
  std::thread clock([&] {
    while (!going) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    released = true;
    while (qx::clock::Waiters() > 0) qx::clock::Advance(100);
  });
  dlg.reset();
  EXPECT_TRUE(released) << "destroyed before the worker returned";
  clock.join();
  ASSERT_TRUE(adapter);
  EXPECT_TRUE(adapter->GetTiles().empty()) << "the worker delivered its cards after the end";
}

}  // namespace
}  // namespace uikittest
