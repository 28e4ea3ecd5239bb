#include "drive/diag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "debug_lines.h"
#include "disk_support.h"
#include "manual_clock.h"
#include "qx/clock.h"
#include "qx/faults.h"
#include "qx/testing.h"

using namespace disktest;

namespace {

using qx::test::ManualClock;

TEST(DiskHelpers, OpenFileTimedGivesUpAHangingOpen) {
  qx::test::TempMachine machine(ManualClock());
  uint32_t n = AddDisk(1 << 20);
  const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(n);
  HANDLE h = OpenFileTimed(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr, 3000);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(h);
  h = OpenFileTimed("\\\\.\\PhysicalDrive9", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr, 3000);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  qx::faults::Add({{"disk", n}, {"hang_on_open", true}, {"times", 1}});
  DWORD error = 0;
  uint64_t start = qx::clock::TickMs();
  std::thread opener([&] {
    h = OpenFileTimed(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr, 3000);
    error = GetLastError();
  });
  while (qx::clock::Waiters() < 2) std::this_thread::yield();  // the hanging open and the timed wait
  qx::clock::Advance(3000);
  opener.join();
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(qx::clock::TickMs() - start, 3000u);
}

TEST(DiskHelpers, LoadSystemDll) {
  qx::test::DebugLines log;
  HMODULE first = LoadSystemDll("Ntdll");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LoadSystemDll("Ntdll"), first);
  EXPECT_EQ(LoadSystemDll(""), nullptr);
  EXPECT_EQ(LoadSystemDll(nullptr), nullptr);
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_EQ(LoadSystemDll("fmifs"), nullptr);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{
                             "Unable to load 'fmifs.dll': [0x0000007E] The specified module could not be found.\r\n"});
}

TEST(DiskHelpers, SizesGuidsAndTheUdChecksum) {
  const struct {
    uint64_t bytes;
    const char* text;
  } sizes[] = {{512, "512.00B"},         {1024, "1024.00B"},        {1536, "1.50KB"},
               {524288000, "500.00MB"},  {1073741824, "1024.00MB"}, {1073741825, "1024.00MB"},
               {16008609792, "14.91GB"}, {5497558138880, "5.00TB"}};
  for (const auto& s : sizes) EXPECT_EQ(SizeToText(s.bytes), s.text) << s.bytes;
  EXPECT_EQ(SizeToTextMB(8388608), "8.00MB");

  const GUID esp = {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
  EXPECT_STREQ(FormatGuidText(&esp, true), "{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}");
  EXPECT_STREQ(FormatGuidText(&esp, false), "C12A7328F81F11D2BA4B00A0C93EC93B");
  EXPECT_EQ(FormatGuidText(nullptr, true), nullptr);
  GUID copy = esp;
  EXPECT_TRUE(IsSameGuid(&esp, &copy));
  copy.Data4[7] ^= 1;
  EXPECT_FALSE(IsSameGuid(&esp, &copy));
  EXPECT_FALSE(IsSameGuid(&esp, nullptr));

  UDHeader header{};
  EXPECT_EQ(ComputeUDHeaderChecksum(&header), 0u);
  std::memcpy(header.Signature, "QXUD", 4);
  header.Version = 1;
  header.Reserved[0] = 0xFF;  // past byte 43: not counted
  EXPECT_EQ(ComputeUDHeaderChecksum(&header), 0x171CAF23u);
}

}  // namespace
