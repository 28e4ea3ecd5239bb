// Whether another process has a disk's image open, as a volume lock asks it: real child processes
// holding the image, this process's own handles beside the locking one, and another process's
// opens meeting the check while it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "qx/machine.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "disk_support.h"
#include "file_holder.h"
#include "sizes.h"
#include "untouched.h"

namespace {

using disktest::DrivePath;
using qx::test::Holder;
using qx::test::kMiB;

// A disk with one FAT32 partition; the volume's path.
std::wstring NewVolume(uint32_t* n) {
  *n = disktest::PartitionedDisk(64 * kMiB, {{kMiB, 8 * kMiB, 0x0C}});
  return L"\\\\?\\Volume" + qx::utf8::Decode(disktest::Disks().Find(*n)->volumes.at(0).guid);
}

bool Control(HANDLE h, DWORD code) {
  DWORD n = 0;
  return DeviceIoControl(h, code, nullptr, 0, nullptr, 0, &n, nullptr);
}

std::wstring HoldHost(uint32_t n, const std::wstring& mode) {
  return L"qx-testchild --hold-host \"" + qx::utf8::Decode(disktest::ImagePath(n)) + L"\" " + mode;
}

// Whether Linux grants this process write leases on the machine folder's files.
bool LeasesGranted() {
  std::string path = qx::machine::Root() + "/lease-probe";
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  bool granted = fd >= 0 && fcntl(fd, F_SETSIG, SIGURG) == 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  if (granted) fcntl(fd, F_SETLEASE, F_UNLCK);
  if (fd >= 0) close(fd);
  unlink(path.c_str());
  return granted;
}

TEST(ImageHolders, AnotherProcessWithTheImageOpenKeepsLocksAwayAndThisProcesssOwnHandlesDoNot) {
  qx::test::TempMachine machine;
  uint32_t n = 0;
  const std::wstring path = NewVolume(&n);
  const struct {
    const char* what;
    const wchar_t* hostMode;  // another process's open of the image past the layer; null: none
    bool ownDiskHandle;       // this process has the disk open too
    bool locks;
  } cases[] = {
      {"no one else", nullptr, false, true},
      {"this process's disk handle beside the volume's", nullptr, true, true},
      {"another process reading the image", L"r", false, false},
      {"another process writing it, this process's disk handle beside", L"rw", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Holder> other;
    if (c.hostMode) {
      ASSERT_EQ(other.emplace(HoldHost(n, c.hostMode)).Reply(), "held");
    }
    HANDLE disk = c.ownDiskHandle ? disktest::Open(DrivePath(n), GENERIC_READ) : INVALID_HANDLE_VALUE;
    HANDLE volume = disktest::Open(path);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    SetLastError(qx::test::kUntouched);
    bool locked = Control(volume, FSCTL_LOCK_VOLUME);
    EXPECT_EQ(locked, c.locks);
    EXPECT_EQ(GetLastError(), locked ? 0u : static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(volume);
    if (disk != INVALID_HANDLE_VALUE) CloseHandle(disk);
  }
}

// The image's only opening is answered by a lease alone: a process that can neither read nor
// write the image, holding it only by path, is no holder, though /proc lists it as one.
TEST(ImageHolders, AProcessWithTheImageOnlyByPathDoesNotKeepALockAway) {
  qx::test::TempMachine machine;
  if (!LeasesGranted()) GTEST_SKIP() << "no write leases here: /proc answers alone";
  uint32_t n = 0;
  const std::wstring path = NewVolume(&n);
  Holder other(HoldHost(n, L"path"));
  ASSERT_EQ(other.Reply(), "held");
  HANDLE volume = disktest::Open(path);
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Control(volume, FSCTL_LOCK_VOLUME)) << GetLastError();
  CloseHandle(volume);
}

// An open that meets the lease waits the moment out instead of failing, and the lease's break
// does not end the process that holds it.
TEST(ImageHolders, AnotherProcessOpeningTheImageWhileLocksComeAndGoNeverFails) {
  qx::test::TempMachine machine;
  uint32_t n = 0;
  HANDLE volume = disktest::Open(NewVolume(&n));
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  std::atomic<bool> done{false};
  std::thread locker([&] {
    while (!done)
      if (Control(volume, FSCTL_LOCK_VOLUME)) Control(volume, FSCTL_UNLOCK_VOLUME);
  });
  {
    Holder other(L"qx-testchild --open-image " + std::to_wstring(n) + L" 20000");
    EXPECT_EQ(other.Reply(), "opened");
  }
  done = true;
  locker.join();
  EXPECT_TRUE(Control(volume, FSCTL_LOCK_VOLUME)) << GetLastError();
  CloseHandle(volume);
}

}  // namespace
