// The stick preparation dialog over the program's resources on the manual clock: its text and
// dots, that nothing ends it before its worker, a stick gone before the start, the worker's
// handles all let go before the dialog hears of its end; and how a worker's text reaches the main
// window.
#include "UDiskRenew/FormatTipDlg.h"

#include <winioctl.h>

#include <atomic>
#include <optional>
#include <thread>

#include "UDiskRenew/PostStringToUi.h"
#include "disk_support.h"
#include "drive/lookup.h"
#include "host_files.h"
#include "main_support.h"
#include "qx/toolsinstall.h"
#include "qx/utf8.h"
#include "test_paths.h"
#include "untouched.h"

namespace maintest {
namespace {

using qx::test::kUntouched;

class FormatTipDlgTest : public MainWndTest {
 protected:
  void SetUp() override {
    MainWndTest::SetUp();
    std::string error;
    ASSERT_TRUE(qx::toolsinstall::InstallModules(qx::test::BinDir() + "/system32", L"C:\\Windows\\System32", &error))
        << error;
  }
  // A removable USB stick and its record as the device list gives it.
  static UsbDeviceInfo Stick(uint64_t size) {
    const uint32_t n = disktest::AddDisk(size, 512, true, "usb");
    UsbDeviceList devices;
    EnumUsbDevices(&devices);
    for (const UsbDeviceInfo& d : devices)
      if (d.DriveIndex == static_cast<int32_t>(0x80 + n)) return d;
    ADD_FAILURE() << "no record of disk " << n;
    return {};
  }
  static std::string TipText() { return qx::utf8::Encode(Text(W(L"text_show_tip"))); }
};

TEST_F(FormatTipDlgTest, DotsRunEvery500ClockMsAndNeitherEscNorCloseEndsTheWork) {
  FormatTipDlg dlg(Stick(3ULL << 30), false, false);
  INT_PTR code = -1;
  std::vector<std::string> texts;
  HWND wnd = nullptr;
  drv::RunSteps({[&] { code = dlg.DoModal(nullptr); },
                 [&] {
                   texts.push_back(TipText());
                   drv::Advance(499);
                   texts.push_back(TipText());
                   for (int i = 0; i < 4; ++i) {
                     drv::Advance(i == 0 ? 1 : 500);
                     texts.push_back(TipText());
                   }
                   wnd = dlg.GetDialog()->m_hWnd;
                   PostMessageW(wnd, WM_CLOSE, 0, 0);
                   PostMessageW(wnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                   drv::Key(VK_ESCAPE);
                   drv::PumpUntilIdle();
                   EXPECT_TRUE(IsWindow(wnd)) << "still preparing";
                   EXPECT_EQ(code, -1);
                   // The worker waits on the clock; its last letter comes just before its end.
                   EXPECT_TRUE(Until([&] { return dlg.GetDataDriveLetter() != FormatTipDlg::kNoLetter; }));
                 }});
  drv::PumpUntilIdle();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(dlg.GetResult(), 0);
  EXPECT_EQ(dlg.GetPeDriveLetter(), 'E');
  EXPECT_EQ(dlg.GetDataDriveLetter(), 'F');
  const std::string tip = "正在格式化U盘[3.00GB]，请勿移动U盘设备";
  EXPECT_EQ(texts, (std::vector<std::string>{tip + ".", tip + ".", tip + "..", tip + "...", tip + ".", tip + ".."}));
}

TEST_F(FormatTipDlgTest, AStickGoneBeforeTheStartIsNotTouched) {
  UsbDeviceInfo device = Stick(64 << 20);
  device.DriveLetters = {'e', 'g'};
  const uint32_t n = static_cast<uint32_t>(device.DriveIndex - 0x80);
  disktest::PutAt(n, 0, std::string(512, 'q'));
  const std::string md5 = hostfs::Md5sum(disktest::ImagePath(n));
  // The number now names a fixed disk, which the USB list leaves out.
  disktest::ChangeDisk(n, [](qx::disks::Disk& d) {
    d.bus = "sata";
    d.removable = false;
    d.usb.reset();
  });
  // The disk's next open is refused once: still refused afterwards, the worker opened nothing.
  machine_.Set("faults", qx::machine::Json::parse(R"([{"disk": )" + std::to_string(n) + R"(, "open_busy": 1}])"));
  // The first text, as the dialog shows it before its worker can end it.
  struct FirstText : FormatTipDlg {
    using FormatTipDlg::FormatTipDlg;
    int OnInitDialog(SOUI::SDlgBase* dialog, HWND wnd, LPARAM param) override {
      const int result = FormatTipDlg::OnInitDialog(dialog, wnd, param);
      first = TipText();
      return result;
    }
    std::string first;
  } dlg(device, true, false);
  INT_PTR code = -1;
  drv::RunSteps(
      {[&] { code = dlg.DoModal(nullptr); }, [&] { EXPECT_TRUE(Until([&] { return dlg.GetResult() != 0; })); }});
  drv::PumpUntilIdle();
  EXPECT_EQ(code, 2);
  EXPECT_EQ(dlg.GetResult(), ERROR_DEV_NOT_EXIST);
  EXPECT_EQ(dlg.GetPeDriveLetter(), FormatTipDlg::kNoLetter);
  EXPECT_EQ(dlg.GetDataDriveLetter(), FormatTipDlg::kNoLetter);
  EXPECT_EQ(dlg.first, "正在格式化U盘[E:G:64.00MB]，请勿移动U盘设备.");
  EXPECT_EQ(hostfs::Md5sum(disktest::ImagePath(n)), md5);
  SetLastError(kUntouched);
  EXPECT_EQ(disktest::Open(disktest::DrivePath(n)), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// Whether a second opener has the device to itself and can lock it: nothing of the worker's is
// left open or locked there.
bool AloneOn(const std::wstring& path) {
  HANDLE h = disktest::Open(path, GENERIC_READ | GENERIC_WRITE, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  const bool locked = DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &got, nullptr);
  DeviceIoControl(h, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &got, nullptr);
  CloseHandle(h);
  return locked;
}

// The dialog whose window, as the worker's end reaches it (before OnFormatDone), lets a second
// opener try the stick and its first volume.
class ProbedFormatTipDlg : public FormatTipDlg {
 public:
  ProbedFormatTipDlg(const UsbDeviceInfo& device) : FormatTipDlg(device, false, false), index_(device.DriveIndex) {}
  int OnInitDialog(SOUI::SDlgBase* dialog, HWND wnd, LPARAM param) override {
    probed_ = this;
    previous_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Probe)));
    return FormatTipDlg::OnInitDialog(dialog, wnd, param);
  }
  std::optional<bool> driveAlone, volumeAlone;

 private:
  static LRESULT CALLBACK Probe(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_DLG_CALLBACK && !probed_->driveAlone) {
      const DWORD index = static_cast<DWORD>(probed_->index_);
      probed_->driveAlone = AloneOn(disktest::DrivePath(index - 0x80));
      probed_->volumeAlone = AloneOn(qx::utf8::Decode(FindDiskVolume(index, 0, false)));
    }
    return CallWindowProcW(previous_, h, m, wp, lp);
  }
  static inline ProbedFormatTipDlg* probed_ = nullptr;
  static inline WNDPROC previous_ = nullptr;
  int32_t index_;
};

TEST_F(FormatTipDlgTest, EveryHandleIsUnlockedAndClosedBeforeTheDialogHearsOfTheEnd) {
  const UsbDeviceInfo stick = Stick(3ULL << 30);
  const std::string n = std::to_string(stick.DriveIndex - 0x80);
  struct Case {
    const char* what;
    std::string faults;
    int32_t result;
    bool volumes = true;  // the stick has volumes at the end (the partitions' deletion came first)
  } cases[] = {
      {"a stick without volumes prepared", "[]", 0},
      {"a stick with volumes prepared", "[]", 0},
      {"the erase fails, the drive open and the old volume held", R"([{"disk": )" + n + R"(, "write_error": 0}])",
       ERROR_IO_DEVICE, false},
      // The eraser's write over sector 0 passes.
      {"the MBR write fails under the drive's lock", R"([{"disk": )" + n + R"(, "write_error": 0, "after": 1}])",
       ERROR_WRITE_FAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine_.Set("faults", qx::machine::Json::parse(c.faults));
    ProbedFormatTipDlg dlg(stick);
    drv::RunSteps(
        {[&] { dlg.DoModal(nullptr); }, [&] { EXPECT_TRUE(Until([&] { return dlg.driveAlone.has_value(); })); }});
    drv::PumpUntilIdle();
    EXPECT_EQ(dlg.GetResult(), c.result);
    EXPECT_EQ(dlg.driveAlone, std::optional<bool>(true));
    if (c.volumes) {
      EXPECT_EQ(dlg.volumeAlone, std::optional<bool>(true));
    }
  }
}

TEST(FormatTipDlgHandles, ACloseUnlocksOnceAndLeavesNothingToCloseAgain) {
  qx::test::TempMachine machine;
  const uint32_t n = disktest::AddDisk(64 << 20, 512, true, "usb");
  HANDLE h = disktest::Open(disktest::DrivePath(n));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD got = 0;
  ASSERT_TRUE(DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &got, nullptr));
  FormatTipDlg::CloseDeviceHandle(h);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(AloneOn(disktest::DrivePath(n)));
  HANDLE none = nullptr;
  SetLastError(kUntouched);
  FormatTipDlg::CloseDeviceHandle(h);
  FormatTipDlg::CloseDeviceHandle(none);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(GetLastError(), kUntouched) << "nothing was called";
}

TEST_F(FormatTipDlgTest, PostStringToUiCutsAtTheFirstNulAndFreesWhatAGoneWindowNeverTook) {
  CMainDlg* dlg = new CMainDlg;
  ASSERT_NE(dlg->Create(nullptr, 0, 0, 0, 0), nullptr);
  const HWND main = dlg->m_hWnd;
  const DWORD ui = GetCurrentThreadId();
  std::string got;
  DWORD ranOn = 0;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    PostStringToUi(main, std::string("MSG_ID\0UPDATE", 13), [&](std::string text) {
      got = text;
      ranOn = GetCurrentThreadId();
    });
    EXPECT_EQ(got, "MSG_ID") << "the call returns once the callable ran";
    returned = true;
  });
  EXPECT_TRUE(drv::WaitFor([&] { return returned.load(); }, kStateWaitMs));
  worker.join();
  EXPECT_EQ(ranOn, ui);

  dlg->DestroyWindow();
  delete dlg;
  bool ran = false;
  PostStringToUi(main, "MSG_ID_UPDATE_DEVICES", [&](std::string) { ran = true; });
  EXPECT_FALSE(ran) << "and the leak check finds no record";
}

}  // namespace
}  // namespace maintest
