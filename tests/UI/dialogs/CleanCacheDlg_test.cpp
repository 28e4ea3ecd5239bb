// The download-cache cleaner on the headless toolkit and the manual clock: what it removes and
// counts on folder-backed drives and on FAT32 and NTFS volumes inside disk images, what it never
// touches, its dots, and its end when the work throws.
#include "CleanCacheDlg.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "art_support.h"
#include "disk_support.h"
#include "host_files.h"
#include "qx/faults.h"
#include "qx/utf8.h"
#include "run_tool.h"
#include "sizes.h"

namespace uikittest {
namespace {

const char kCache[] = "$$QXReNewSystem$$";

class CleanCacheDlgTest : public UiKitTest {
 protected:
  void TearDown() override {
    qx::faults::Clear();
    UiKitTest::TearDown();
  }
  // One cleaning: its end code and the bytes freed.
  static std::pair<INT_PTR, int64_t> Clean() {
    CleanCacheDlg dlg;
    const INT_PTR code = dlg.DoModal(nullptr);
    return {code, dlg.GetFreedBytes()};
  }
  static void Put(const std::string& drive, const std::string& path, size_t bytes) {
    hostfs::Put("drives/" + drive + "/" + path, std::string(bytes, 'x'));
  }
  static std::string Text(const wchar_t* name) {
    return qx::utf8::Encode(std::wstring(drv::Find(name)->GetWindowText()));
  }
};

TEST_F(CleanCacheDlgTest, FixedDrivesAreSummedAndNothingElseIsTouched) {
  const std::string c = std::string("C/") + kCache, d = std::string("D/") + kCache;
  Put("C", std::string(kCache) + "/pe/b.wim", 1000);
  Put("C", std::string(kCache) + "/x", 24);
  Put("D", std::string(kCache) + "/image/a.wim", 3000);
  Put("D", "$$QXReNewSystemPE$$/pe.wim", 700);
  Put("C", "keep/k.txt", 500);
  Put("C", "keep.txt", 50);
  // Links out of the cache go as links; what they point to stays and is not counted.
  std::filesystem::create_directory_symlink("../keep", hostfs::Path("drives/" + c + "/to_keep"));
  std::filesystem::create_symlink("../keep.txt", hostfs::Path("drives/" + c + "/keep_link.txt"));
  for (const char* other : {"E", "R", "Z"}) Put(other, std::string(kCache) + "/k", 100);
  machine_.Set("drives.D.type", "fixed");
  machine_.Set("drives.E.type", "removable");
  machine_.Set("drives.R.type", "remote");
  machine_.Set("drives.Z.type", "cdrom");
  const std::vector<std::string> untouched = {"E", "R", "Z", "D/$$QXReNewSystemPE$$", "C/keep"};
  std::vector<std::map<std::string, std::string>> before;
  for (const std::string& folder : untouched) before.push_back(hostfs::TreeState(hostfs::Path("drives/" + folder)));

  EXPECT_EQ(Clean(), std::make_pair(INT_PTR{1}, int64_t{4024}));
  EXPECT_FALSE(hostfs::Exists("drives/" + c));
  EXPECT_FALSE(hostfs::Exists("drives/" + d));
  for (size_t i = 0; i < untouched.size(); ++i)
    EXPECT_EQ(hostfs::TreeState(hostfs::Path("drives/" + untouched[i])), before[i]) << untouched[i];
  EXPECT_EQ(hostfs::Get("drives/C/keep.txt").size(), 50u);
  EXPECT_EQ(Clean(), std::make_pair(INT_PTR{1}, int64_t{0})) << "nothing left to clean";
}

TEST_F(CleanCacheDlgTest, AHeldFileStaysAndOnlyWhatWentIsCounted) {
  const std::string cache = std::string("C/") + kCache;
  Put("C", std::string(kCache) + "/a/1.bin", 1000);
  Put("C", std::string(kCache) + "/b/2.bin", 2000);
  Put("C", std::string(kCache) + "/c/held.bin", 400);
  HANDLE held = CreateFileW(L"C:\\$$QXReNewSystem$$\\c\\held.bin", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto [code, freed] = Clean();
  CloseHandle(held);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(hostfs::Exists("drives/" + cache + "/c/held.bin"));
  uint64_t left = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(hostfs::Path("drives/" + cache)))
    if (e.is_regular_file()) left += e.file_size();
  EXPECT_EQ(freed, static_cast<int64_t>(3400 - left));
}

TEST_F(CleanCacheDlgTest, ACacheThatIsALinkGoesAsALinkAndCountsNothing) {
  Put("C", "elsewhere/big.bin", 5000);
  std::filesystem::create_directory_symlink("elsewhere", hostfs::Path(std::string("drives/C/") + kCache));
  EXPECT_EQ(Clean(), std::make_pair(INT_PTR{1}, int64_t{0}));
  EXPECT_FALSE(hostfs::Exists(std::string("drives/C/") + kCache));
  EXPECT_EQ(hostfs::Get("drives/C/elsewhere/big.bin").size(), 5000u);
}

// A fixed disk whose one partition at 1 MiB holds a file system made by mkfs, lettered.
uint32_t FixedVolume(bool ntfs, char letter) {
  using qx::test::kMiB;
  const uint64_t mib = 40;
  const uint32_t disk = disktest::PartitionedDisk((mib + 2) * kMiB, {{kMiB, mib * kMiB, ntfs ? 0x07 : 0x0C}}, 0, false);
  const std::string volume = qx::machine::Root() + "/v.img";
  if (ntfs) {
    std::ofstream(volume).close();
    std::filesystem::resize_file(volume, mib * kMiB);
  }
  auto made = ntfs ? qx::test::RunProgram("/usr/sbin/mkntfs",
                                          {"-q", "-Q", "-F", "-s", "512", "-p", "2048", "-H", "64", "-S", "32", volume})
                   : qx::test::RunProgram("/usr/sbin/mkfs.fat",
                                          {"-F", "32", "-s", "1", "-C", volume, std::to_string(mib * 1024)});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  auto copied = qx::test::RunProgram("/usr/bin/dd", {"if=" + volume, "of=" + disktest::ImagePath(disk), "bs=1M",
                                                     "seek=1", "conv=notrunc,sparse", "status=none"});
  EXPECT_EQ(copied.exitCode, 0) << copied.err;
  std::filesystem::remove(volume);
  std::string error;
  EXPECT_TRUE(qx::disks::Rescan(qx::machine::Root(), disk, &error)) << error;
  EXPECT_TRUE(qx::disks::SetLetter(qx::machine::Root(), disk, 1, letter, &error)) << error;
  return disk;
}

// What fsck.fat or ntfsfix finds wrong in the disk's file system; empty when nothing.
std::string Fsck(uint32_t disk, bool ntfs) {
  const std::string volume = qx::machine::Root() + "/v.img";
  auto copied = qx::test::RunProgram(
      "/usr/bin/dd", {"if=" + disktest::ImagePath(disk), "of=" + volume, "bs=1M", "skip=1", "count=40", "status=none"});
  if (copied.exitCode != 0) return copied.err;
  auto r = ntfs ? qx::test::RunProgram("/usr/bin/ntfsfix", {"-n", volume})
                : qx::test::RunProgram("/usr/sbin/fsck.fat", {"-n", volume});
  std::filesystem::remove(volume);
  return r.exitCode == 0 ? "" : r.out + r.err;
}

bool WriteFileOf(const std::wstring& path, size_t bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::string data(bytes, 'q');
  DWORD put = 0;
  const BOOL ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
  CloseHandle(h);
  return ok && put == bytes;
}

TEST_F(CleanCacheDlgTest, CachesOnFat32AndNtfsVolumesOfFixedDisksAreRemoved) {
  const uint32_t fat = FixedVolume(false, 'F'), ntfs = FixedVolume(true, 'G');
  for (const wchar_t* drive : {L"F:", L"G:"}) {
    const std::wstring cache = std::wstring(drive) + L"\\$$QXReNewSystem$$";
    ASSERT_TRUE(CreateDirectoryW(cache.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(CreateDirectoryW((cache + L"\\image").c_str(), nullptr));
    ASSERT_TRUE(WriteFileOf(cache + L"\\image\\a.wim", 70000));
    ASSERT_TRUE(WriteFileOf(cache + L"\\b.txt", 123));
    ASSERT_TRUE(CreateDirectoryW((std::wstring(drive) + L"\\$$QXReNewSystemPE$$").c_str(), nullptr));
    ASSERT_TRUE(WriteFileOf(std::wstring(drive) + L"\\$$QXReNewSystemPE$$\\pe.wim", 900));
  }
  EXPECT_EQ(Clean(), std::make_pair(INT_PTR{1}, int64_t{2 * 70123}));
  for (const wchar_t* drive : {L"F:", L"G:"}) {
    SCOPED_TRACE(qx::utf8::Encode(drive));
    EXPECT_EQ(GetFileAttributesW((std::wstring(drive) + L"\\$$QXReNewSystem$$").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW((std::wstring(drive) + L"\\$$QXReNewSystemPE$$\\pe.wim").c_str()),
              INVALID_FILE_ATTRIBUTES);
  }
  EXPECT_EQ(Fsck(fat, false), "");
  EXPECT_EQ(Fsck(ntfs, true), "");
}

TEST_F(CleanCacheDlgTest, DotsChangeEvery500ClockMsAndNeitherEscNorCloseEndsTheWork) {
  Put("C", std::string(kCache) + "/x", 10);
  // The worker is held on the clock in its drive list for 3 s.
  qx::faults::Add({{"call", "GetDiskFreeSpaceExW"}, {"nth", 1}, {"delay_ms", 3000}});
  CleanCacheDlg dlg;
  INT_PTR code = -1;
  std::vector<std::string> texts;
  drv::RunSteps({[&] { code = dlg.DoModal(nullptr); },
                 [&] {
                   texts.push_back(Text(L"text_show_tip"));
                   drv::Advance(499);
                   texts.push_back(Text(L"text_show_tip"));
                   for (int i = 0; i < 4; ++i) {
                     drv::Advance(i == 0 ? 1 : 500);
                     texts.push_back(Text(L"text_show_tip"));
                   }
                   const HWND wnd = dlg.GetDialog()->m_hWnd;
                   PostMessageW(wnd, WM_CLOSE, 0, 0);
                   PostMessageW(wnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                   drv::Key(VK_ESCAPE);
                   drv::PumpUntilIdle();
                   EXPECT_TRUE(IsWindow(wnd)) << "still cleaning";
                   EXPECT_EQ(code, -1);
                   EXPECT_EQ(dlg.GetFreedBytes(), 0);
                   // The count is written before the closing step is handed over.
                   EXPECT_TRUE(drv::WaitFor([&] { return dlg.GetFreedBytes() == 10; }, 5000));
                   drv::PumpUntilIdle();
                 }});
  drv::PumpUntilIdle();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(dlg.GetFreedBytes(), 10);
  const std::string tip = "正在清理缓存";
  EXPECT_EQ(texts, (std::vector<std::string>{tip + ".", tip + ".", tip + "..", tip + "...", tip + ".", tip + ".."}));
}

// A cleaner whose drive list fails.
class ThrowingDlg : public CleanCacheDlg {
 protected:
  std::vector<wchar_t> FixedDriveLetters() override { throw std::runtime_error("no drives"); }
};

TEST_F(CleanCacheDlgTest, TheDialogClosesWhenTheWorkThrows) {
  Put("C", std::string(kCache) + "/x", 10);
  ThrowingDlg dlg;
  EXPECT_EQ(dlg.DoModal(nullptr), 1);
  EXPECT_EQ(dlg.GetFreedBytes(), 0);
  EXPECT_TRUE(hostfs::Exists(std::string("drives/C/") + kCache + "/x"));
}

}  // namespace
}  // namespace uikittest
