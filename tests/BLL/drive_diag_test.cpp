#include "drive/diag.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "bootrecord/file.h"
#include "debug_lines.h"
#include "disk_support.h"
#include "manual_clock.h"
#include "qx/clock.h"
#include "qx/faults.h"
#include "qx/testing.h"

using namespace disktest;

namespace {

using qx::test::ManualClock;

const char kIoError[] = "[0x0000045D] The request could not be performed because of an I/O device error.";

// Runs the body on a thread of its own and moves the manual clock on by 5 seconds for each
// pause it takes: a pause follows each log line that begins with `before`. The clock
// milliseconds the body took.
uint64_t OnManualClockPerLine(qx::test::DebugLines& log, const std::string& before, const std::function<void()>& body) {
  std::atomic<bool> done{false};
  uint64_t start = qx::clock::TickMs();
  size_t advanced = 0;
  std::thread worker([&] {
    body();
    done = true;
  });
  while (!done) {
    if (log.Count(before) > advanced && qx::clock::Waiters() > 0) {
      qx::clock::Advance(5000);
      ++advanced;
    } else {
      std::this_thread::yield();
    }
  }
  worker.join();
  return qx::clock::TickMs() - start;
}

TEST(DiskLog, LinesAreCutTrimmedAndEndInCrLf) {
  qx::test::DebugLines log;
  std::string long_text(4100, 'a');
  DiskLogPrintf("%s", long_text.c_str());
  DiskLogPrintf("trailing blanks \t \n");
  DiskLogPrintf("Write error %s\n", "x");
  DiskLogPrintf("%S and %lu", L"wide", static_cast<DWORD>(4000000000u));
  DiskLogPrintf("");
  auto texts = log.Texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], std::string(4093, 'a') + "\r\n");
  EXPECT_EQ(texts[1], "trailing blanks\r\n");
  EXPECT_EQ(texts[2], "Write error x\r\n");
  EXPECT_EQ(texts[3], "wide and 4000000000\r\n");
  EXPECT_EQ(texts[4], "\r\n");
}

TEST(DiskLog, TwoThreadsNeverMixTheirLines) {
  qx::test::DebugLines log;
  auto writer = [](const char* name, size_t width) {
    std::string pad(width, name[0]);
    for (int i = 0; i < 2000; ++i) DiskLogPrintf("%s %d %s", name, i, pad.c_str());
  };
  std::thread a(writer, "alpha", 300), b(writer, "beta", 3000);
  a.join();
  b.join();
  auto texts = log.Texts();
  ASSERT_EQ(texts.size(), 4000u);
  std::regex line("(alpha \\d+ a{300}|beta \\d+ b{3000})\r\n");
  for (const auto& t : texts) ASSERT_TRUE(std::regex_match(t, line)) << t.substr(0, 80);
}

TEST(DiskLog, ErrorTexts) {
  const struct {
    DWORD error;
    const char* text;
  } cases[] = {
      {5, "[0x00000005] Access is denied."},
      {87, "[0x00000057] The parameter is incorrect."},
      {258, "[0x00000102] The wait operation timed out."},
      {1117, kIoError},
      {4711, "[0x00001267] (NB: This system was unable to provide an English error message)"},
      {0x80042405, "[0x80042405] (NB: This system was unable to provide an English error message)"},
      {12002, "[0x00002EE2] (NB: This system was unable to provide an English error message)"},
  };
  for (const auto& c : cases) {
    SetLastError(c.error);
    EXPECT_STREQ(GetLastErrorText(), c.text);
    EXPECT_EQ(GetLastError(), c.error);
  }
  HMODULE inet = LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(inet, nullptr);
  SetLastError(12002);
  EXPECT_STREQ(GetLastErrorText(), "[0x00002EE2] The operation timed out");
  SetLastError(12007);
  EXPECT_STREQ(GetLastErrorText(), "[0x00002EE7] The server name or address could not be resolved");
  FreeLibrary(inet);
}

TEST(DiskWriters, RetriesLandAtTheStartingPosition) {
  qx::test::TempMachine machine(ManualClock());
  uint32_t n = AddDisk(1 << 20);
  qx::faults::Add({{"disk", n}, {"write_error", 1}, {"times", 2}});
  HANDLE h = Open(DrivePath(n));
  qx::test::DebugLines log;
  std::vector<char> data(512, 's');
  LARGE_INTEGER at;
  at.QuadPart = 512;
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  bool ok = false;
  DWORD written = 0;
  uint64_t took =
      OnManualClockPerLine(log, "Retrying", [&] { ok = WriteWithRetries(h, data.data(), 512, &written, 4); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(written, 512u);
  EXPECT_EQ(took, 10000u);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                             std::string("Write error ") + kIoError + "\r\n", "Retrying in 5 seconds...\r\n",
                             std::string("Write error ") + kIoError + "\r\n", "Retrying in 5 seconds...\r\n"}));
  std::string image(1024, '\0');
  std::ifstream(ImagePath(n), std::ios::binary).read(image.data(), 1024);
  EXPECT_EQ(image.substr(512), std::string(512, 's'));
  CloseHandle(h);
}

TEST(DiskWriters, FourFailuresTakeFifteenSeconds) {
  qx::test::TempMachine machine(ManualClock());
  uint32_t n = AddDisk(1 << 20);
  qx::faults::Add({{"disk", n}, {"write_error", 0}});
  HANDLE h = Open(DrivePath(n));
  qx::test::DebugLines log;
  std::vector<char> data(512, 's');
  bool ok = true;
  EXPECT_EQ(OnManualClockPerLine(log, "Retrying", [&] { ok = WriteWithRetries(h, data.data(), 512, nullptr, 4); }),
            15000u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(log.Count("Write error "), 4u);
  EXPECT_EQ(log.Count("Retrying in 5 seconds..."), 3u);

  // The sector writer adds its own two lines.
  log.Clear();
  SetBootSectorSize(512);
  int64_t result = 0;
  OnManualClockPerLine(log, "Retrying", [&] { result = write_sectors(h, 512, 0, 1, data.data()); });
  EXPECT_EQ(result, -1);
  auto texts = log.Texts();
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts[7], std::string("write_sectors: Write error ") + kIoError + "\r\n");
  EXPECT_EQ(texts[8], "  StartSector: 0x00000000, nSectors: 0x1, SectorSize: 0x200\r\n");

  // No tries counts as one, with no pause.
  log.Clear();
  EXPECT_EQ(OnManualClockPerLine(log, "Retrying", [&] { ok = WriteWithRetries(h, data.data(), 512, nullptr, 0); }), 0u);
  EXPECT_EQ(log.Texts().size(), 1u);

  log.Clear();
  EXPECT_EQ(OnManualClockPerLine(log, "WriteFileAtOffset",
                                 [&] { ok = WriteFileAtOffset(h, 0, data.data(), 512, nullptr, 4); }),
            15000u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(log.Count(std::string("WriteFileAtOffset offset 0: ") + kIoError), 4u);
  EXPECT_EQ(log.Texts().size(), 4u);
  CloseHandle(h);
}

TEST(DiskWriters, ShortWritesAndBadHandles) {
  qx::test::TempMachine machine(ManualClock());
  uint32_t n = AddDisk(1 << 20);
  qx::faults::Add({{"disk", n}, {"short_write", 1}, {"times", 1}});
  HANDLE h = Open(DrivePath(n));
  qx::test::DebugLines log;
  std::vector<char> data(1024, 'z');
  bool ok = false;
  EXPECT_EQ(OnManualClockPerLine(log, "Retrying", [&] { ok = WriteWithRetries(h, data.data(), 1024, nullptr, 4); }),
            5000u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{"Wrote 512 bytes but requested 1024\r\n", "Retrying in 5 seconds...\r\n"}));

  log.Clear();
  HANDLE bad = reinterpret_cast<HANDLE>(0x7654);
  EXPECT_EQ(OnManualClockPerLine(log, "Retrying", [&] { ok = WriteWithRetries(bad, data.data(), 512, nullptr, 4); }),
            0u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{"Warning: Could not read file pointer [0x00000006] The handle is invalid.\r\n",
                                      "Write error [0x00000006] The handle is invalid.\r\n"}));

  EXPECT_TRUE(ZeroDiskRange(h, 512, 512));
  std::string image(1024, 'x');
  std::ifstream(ImagePath(n), std::ios::binary).read(image.data(), 1024);
  EXPECT_EQ(image, std::string(512, 'z') + std::string(512, '\0'));
  CloseHandle(h);
}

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
