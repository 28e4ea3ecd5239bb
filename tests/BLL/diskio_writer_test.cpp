#include "diskio/writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "debug_lines.h"
#include "disk_support.h"
#include "diskio/log.h"
#include "diskio/sectorfile.h"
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

}  // namespace
