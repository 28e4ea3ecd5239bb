#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "Utility.h"
#include "disk_support.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "screen_corner.h"
#include "sizes.h"

namespace {

using qx::test::kMiB;

TEST(UtilityQueries, PowerKindsAnswerBatteryAndMains) {
  qx::test::TempMachine machine;
  struct Case {
    const char* what;
    const char* battery;
    bool ac;
    bool hasBattery;
    const char* acAnswer;  // "1", "0" or the thrown text
  } cases[] = {
      {"a desktop", "none", true, false, "is not notebook"},
      {"a battery that cannot tell", "unknown", true, false, "is not notebook"},
      {"a notebook on mains", "present", true, true, "1"},
      {"a notebook on its battery", "present", false, true, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine.Set("power", {{"battery", c.battery}, {"ac", c.ac}, {"percent", 50}});
    EXPECT_EQ(Utility::HasBattery(), c.hasBattery);
    std::string answer;
    try {
      answer = Utility::IsOnAcPower() ? "1" : "0";
    } catch (const std::runtime_error& e) {
      answer = e.what();
    }
    EXPECT_EQ(answer, c.acAnswer);
  }
  qx::faults::Add({{"call", "GetSystemPowerStatus"}, {"error", ERROR_GEN_FAILURE}});
  for (auto* call : {&Utility::HasBattery, &Utility::IsOnAcPower}) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Error GetSystemPowerStatus error: 31");
    }
  }
  qx::faults::Clear();
}

TEST(UtilityQueries, BitLockerFromThePropertyElseTheWriteProbe) {
  qx::test::TempMachine machine(qx::machine::Json::parse(
      R"({"drives": {"D": {"bitlocker": true}, "E": {"bitlocker": true, "locked": true}, "F": {"locked": true}}})"));
  for (const char* drive : {"drives/E", "drives/F"}) std::filesystem::create_directories(machine.Path(drive));
  struct Case {
    const char* what;
    const wchar_t* volume;
    int expected;
  } cases[] = {
      {"protected", L"D:\\", 1},
      {"not protected: no probe", L"C:\\", 0},
      {"locked: the probe is refused", L"E:\\", 1},
      {"locked without protection", L"F:\\", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utility::IsBitLockerProtected(c.volume), c.expected);
  }
}

TEST(UtilityQueries, BitLockerProbeAsksAgainAtMostThreeTimes) {
  // A folder has no protection property, so the probe decides; each retry waits a second of the
  // process clock, which runs a thousand times faster here.
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"clock": {"mode": "scaled", "factor": 1000}})"));
  ASSERT_TRUE(CreateDirectoryW(L"C:\\probe", nullptr));
  struct Case {
    const char* what;
    int duplicateNames;  // probes that fail with ERROR_DUP_NAME before one works
    int expected;
  } cases[] = {
      {"the third probe works", 2, 0},
      {"three refusals are the answer", 3, 1},
      {"no refusal: the probe folder is made and removed", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int n = 1; n <= c.duplicateNames; ++n)
      qx::faults::Add({{"call", "CreateDirectoryW"}, {"nth", n}, {"error", ERROR_DUP_NAME}});
    EXPECT_EQ(Utility::IsBitLockerProtected(L"C:\\probe\\"), c.expected);
    qx::faults::Clear();
  }
  qx::faults::Add({{"call", "CreateDirectoryW"}, {"error", ERROR_ACCESS_DENIED}});
  EXPECT_EQ(Utility::IsBitLockerProtected(L"C:\\probe\\"), 1) << "any other refusal answers at once";
  qx::faults::Clear();
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(L"C:\\probe\\*", &found);
  int entries = 0;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..") ++entries;
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  EXPECT_EQ(entries, 0) << "every probe folder is removed again";
}

TEST(UtilityQueries, AUsbVolumesBusAndAFixedOne) {
  qx::test::TempMachine machine;
  uint32_t n = disktest::AddDisk(64 * kMiB, 512, true, "usb");
  HANDLE h = disktest::Open(disktest::DrivePath(n));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto layout = disktest::MbrLayout(0x5151, {{kMiB, 8 * kMiB, 0x0C}});
  ASSERT_TRUE(disktest::CreateMbr(h, 0x5151));
  ASSERT_TRUE(disktest::Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
  CloseHandle(h);
  std::string error;
  ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), n, 1, 'E', &error)) << error;
  for (const wchar_t* volume : {L"\\\\.\\E:\\", L"\\\\.\\E:"}) {
    EXPECT_TRUE(Utility::IsRemovableOrUsbDisk(volume));
    EXPECT_FALSE(Utility::IsVirtualDisk(volume));
  }
  EXPECT_FALSE(Utility::IsRemovableOrUsbDisk(L"\\\\.\\Q:\\")) << "no such volume";
}

TEST(UtilityQueries, CompatibilityLayersInEveryViewInOrder) {
  qx::test::TempMachine machine;
  const wchar_t* kLayers = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
  const std::wstring program = L"C:\\Tools\\old.exe";
  struct Case {
    const char* what;
    HKEY root;
    REGSAM view;
    const wchar_t* name;
    bool found;
  } cases[] = {
      {"per user", HKEY_CURRENT_USER, KEY_WOW64_64KEY, program.c_str(), true},
      {"per machine after an empty per-user key", HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, program.c_str(), true},
      {"per machine, 32-bit view only", HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, program.c_str(), true},
      {"another program's entry", HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"C:\\Tools\\new.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
      for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) RegDeleteKeyExW(root, kLayers, view, 0);
    HKEY user = nullptr;  // the per-user key exists without the value
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kLayers, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(user);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(c.root, kLayers, 0, nullptr, 0, KEY_ALL_ACCESS | c.view, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring data = L"~ WIN7RTM";
    ASSERT_EQ(RegSetValueExW(key, c.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * 2)),  // UTF-16 bytes
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Utility::HasCompatibilityLayer(program), c.found);
  }
}

TEST(UtilityQueries, PingTakesOnlyHostNames) {
  qx::test::TempMachine machine;
  for (const wchar_t* host : {L"", L"a b", L"host&calc", L"1.2.3.4 -t", L"\"x\""}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(host)));
    EXPECT_FALSE(Utility::Ping(host));
  }
}

TEST(UtilityQueries, InternetFromTheNetworkListOnAnyThread) {
  qx::test::TempMachine machine;
  for (bool online : {true, false}) {
    SCOPED_TRACE(online ? "online" : "offline");
    machine.Set("network.online", online);
    EXPECT_EQ(Utility::IsInternetConnected(), online);
    EXPECT_EQ(Utility::IsInternetConnectedAsync(), online);
  }
  // A thread in the multithreaded apartment cannot enter a single-threaded one.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  machine.Set("network.online", true);
  EXPECT_FALSE(Utility::IsInternetConnected());
  CoUninitialize();
}

TEST(UtilityQueries, WordSizeByTheNativeArchitecture) {
  qx::test::TempMachine machine;
  struct Case {
    const char* arch;
    int bits;
  } cases[] = {{"amd64", 64}, {"ia64", 64}, {"x86", 32}, {"arm64", 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arch);
    machine.Set("windows.arch", c.arch);
    EXPECT_EQ(Utility::GetOsBits(), c.bits);
    EXPECT_EQ(Utility::IsOs64Bit(), c.bits == 64);
  }
}

TEST(UtilityQueries, CaptureScreenRectCopiesThatPartOfTheScreen) {
  // Two monitors side by side, the second taller: below the first there is no screen.
  qx::machine::Json monitors = qx::machine::Json::array();
  monitors.push_back({{"width", 100}, {"height", 50}, {"dpi", 96}});
  monitors.push_back({{"width", 60}, {"height", 80}, {"dpi", 96}});
  qx::machine::Json patch = qx::machine::Json::object();
  patch["monitors"] = monitors;
  qx::test::TempMachine machine(patch);
  HBITMAP captured = Utility::CaptureScreenRect(RECT{90, 40, 110, 60});
  ASSERT_NE(captured, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(captured, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 20);
  EXPECT_EQ(bm.bmHeight, 20);
  // Read the capture back through a top-down DIB of its own.
  HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 20, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(to, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  HGDIOBJ oldFrom = SelectObject(from, captured), oldTo = SelectObject(to, dib);
  ASSERT_TRUE(BitBlt(to, 0, 0, 20, 20, from, 0, 0, SRCCOPY));
  const auto* px = static_cast<const uint32_t*>(bits);
  qx::test::ExpectTwoMonitorCorner(px);
  SelectObject(from, oldFrom);
  SelectObject(to, oldTo);
  DeleteObject(dib);
  DeleteObject(captured);
  DeleteDC(from);
  DeleteDC(to);
}

}  // namespace
