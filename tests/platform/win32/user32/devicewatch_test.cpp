// Device changes reach the process's top-level windows: disks pulled out and put back, letters
// given, and the shell's media registrations.
#include <dbt.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "disk_support.h"
#include "qx/testing.h"
#include "sizes.h"
#include "test_window.h"

using qx::test::MakeWindow;
using qx::test::PumpUntil;

namespace {

using qx::test::kMiB;

constexpr UINT kMediaMessage = WM_APP + 7;

// A top-level window that notes each WM_DEVICECHANGE ("7", "8004 E") and media message
// ("media 40") it gets, in order.
struct Listener {
  std::vector<std::string> heard;
  HWND hwnd = MakeWindow([this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    char line[64];
    if (m == WM_DEVICECHANGE) {
      std::snprintf(line, sizeof line, "%x", static_cast<unsigned>(w));
      std::string text = line;
      if (l) {
        const auto* v = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(l);
        EXPECT_EQ(v->dbcv_devicetype, static_cast<DWORD>(DBT_DEVTYP_VOLUME));
        EXPECT_EQ(v->dbcv_size, sizeof(DEV_BROADCAST_VOLUME));
        text += " ";
        for (int i = 0; i < 26; ++i)
          if (v->dbcv_unitmask & (1u << i)) text += static_cast<char>('A' + i);
      }
      heard.push_back(text);
      PostMessageW(h, WM_NULL, 0, 0);  // a served send alone does not end GetMessageW
      return TRUE;
    }
    if (m == kMediaMessage) {
      std::snprintf(line, sizeof line, "media %x", static_cast<unsigned>(l));
      heard.push_back(line);
      return 0;
    }
    return DefWindowProcW(h, m, w, l);
  });
  ~Listener() { DestroyWindow(hwnd); }
  // Pumps until the window heard `count` things; what it heard, then forgotten.
  std::vector<std::string> Next(size_t count) {
    PumpUntil([&] { return heard.size() >= count; });
    auto out = heard;
    heard.clear();
    return out;
  }
};

using Heard = std::vector<std::string>;

TEST(DeviceChange, WindowsHearOfSticksAndLettersInOrder) {
  qx::test::TempMachine machine(qx::machine::Json{{"clock", {{"mode", "manual"}}}});
  uint32_t stick = disktest::PartitionedDisk(16 * kMiB, {{kMiB, 4 * kMiB, 0x0C}, {8 * kMiB, 4 * kMiB, 0x0C}}, 'E');
  std::string error;
  ASSERT_TRUE(qx::disks::SetLetter(machine.Root(), stick, 2, 'G', &error)) << error;
  Listener first, second;
  ASSERT_TRUE(qx::disks::RemoveDisk(machine.Root(), stick, &error)) << error;
  EXPECT_EQ(second.Next(2), (Heard{"7", "8004 EG"}));
  EXPECT_EQ(first.Next(2), (Heard{"7", "8004 EG"}));

  ASSERT_TRUE(qx::disks::InsertDisk(machine.Root(), stick, &error)) << error;
  EXPECT_EQ(first.Next(1), Heard{"7"});  // back without letters
  ASSERT_TRUE(qx::disks::SetLetter(machine.Root(), stick, 1, 'F', &error)) << error;
  EXPECT_EQ(first.Next(2), (Heard{"7", "8000 F"}));
  uint32_t fixed = disktest::AddDisk(4 * kMiB);
  EXPECT_EQ(first.Next(1), Heard{"7"});
  EXPECT_EQ(second.Next(4), (Heard{"7", "7", "8000 F", "7"}));
  (void)fixed;
}

TEST(DeviceChange, MediaRegistrationsHearOfRemovableDisksOnly) {
  qx::test::TempMachine machine(qx::machine::Json{{"clock", {{"mode", "manual"}}}});
  uint32_t stick = disktest::AddDisk(4 * kMiB, 512, true, "usb");
  Listener both, inserts;
  PIDLIST_ABSOLUTE desktop = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(both.hwnd, CSIDL_DESKTOP, &desktop), S_OK);
  SHChangeNotifyEntry entry{desktop, TRUE};
  const int sources = SHCNRF_InterruptLevel | SHCNRF_ShellLevel | SHCNRF_NewDelivery;
  EXPECT_EQ(SHChangeNotifyRegister(nullptr, sources, 0x60, kMediaMessage, 1, &entry), 0u);
  EXPECT_EQ(SHChangeNotifyRegister(both.hwnd, sources, 0x60, kMediaMessage, 0, &entry), 0u);
  ULONG all =
      SHChangeNotifyRegister(both.hwnd, sources, SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED, kMediaMessage, 1, &entry);
  ULONG some = SHChangeNotifyRegister(inserts.hwnd, sources, SHCNE_MEDIAINSERTED, kMediaMessage, 1, &entry);
  EXPECT_NE(all, 0u);
  EXPECT_NE(some, 0u);
  EXPECT_NE(all, some);
  ILFree(desktop);
  ILFree(nullptr);

  std::string error;
  ASSERT_TRUE(qx::disks::RemoveDisk(machine.Root(), stick, &error)) << error;
  EXPECT_EQ(both.Next(2), (Heard{"7", "media 40"}));
  ASSERT_TRUE(qx::disks::InsertDisk(machine.Root(), stick, &error)) << error;
  EXPECT_EQ(both.Next(2), (Heard{"7", "media 20"}));
  EXPECT_EQ(inserts.Next(3), (Heard{"7", "7", "media 20"}));

  // A fixed disk is no media; a registration withdrawn hears nothing more.
  disktest::AddDisk(4 * kMiB);
  EXPECT_EQ(both.Next(1), Heard{"7"});
  EXPECT_TRUE(SHChangeNotifyDeregister(all));
  EXPECT_FALSE(SHChangeNotifyDeregister(all));
  ASSERT_TRUE(qx::disks::RemoveDisk(machine.Root(), stick, &error)) << error;
  EXPECT_EQ(both.Next(1), Heard{"7"});
  EXPECT_EQ(inserts.Next(2), (Heard{"7", "7"}));
  EXPECT_TRUE(SHChangeNotifyDeregister(some));
}

}  // namespace
