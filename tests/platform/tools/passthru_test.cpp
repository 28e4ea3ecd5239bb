// 7z.exe, wimlib-imagex.exe and dism.exe on paths of an image-backed FAT volume, through staging
// folders.
#include <windows.h>

#include <filesystem>
#include <random>

#include "qx/disks.h"
#include "qx/machine.h"
#include "sizes.h"
#include "tool_machine.h"

namespace {

namespace fs = std::filesystem;
using qx::test::Ran;
using qx::test::RunProgram;

using qx::test::kMiB;

class VolumeTools : public qx::test::ToolMachine {
 protected:
  // A removable disk with one FAT32 partition at 1 MiB, lettered E.
  void SetUp() override {
    ToolMachine::SetUp();
    qx::disks::NewDisk spec;
    spec.size = 66 * kMiB;
    spec.removable = true;
    spec.bus = "usb";
    uint32_t n = 0;
    std::string error, image;
    ASSERT_TRUE(qx::disks::AddDisk(qx::machine::Root(), spec, &n, &error)) << error;
    image = Path("disks/disk" + std::to_string(n) + ".img");
    ASSERT_EQ(RunProgram("/usr/sbin/sfdisk", {"-q", image}, {}, "start=2048, type=c\n").exitCode, 0);
    ASSERT_EQ(RunProgram("/usr/sbin/mkfs.fat", {"-F", "32", "--offset", "2048", image}).exitCode, 0);
    ASSERT_TRUE(qx::disks::Rescan(qx::machine::Root(), n, &error)) << error;
    ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), n, 1, 'E', &error)) << error;
    volume_ = image;
    disk_ = n;
  }
  static std::string ReadWhole(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out(1 << 20, '\0');
    DWORD got = 0;
    ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
    CloseHandle(h);
    out.resize(got);
    return out;
  }
  bool StagingLeft() {
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(Path("tmp"), e))
      if (entry.path().filename().string().rfind("staging-", 0) == 0) return true;
    return false;
  }
  std::string Fsck() {
    std::string copy = Path("v.img");
    RunProgram("/usr/bin/dd", {"if=" + volume_, "of=" + copy, "bs=1M", "skip=1", "status=none"});
    auto r = RunProgram("/usr/sbin/fsck.fat", {"-n", copy});
    return r.exitCode == 0 ? "" : r.out;
  }
  std::string volume_;
  uint32_t disk_ = 0;
};

TEST_F(VolumeTools, SevenZipExtractsOntoAVolumeAndAFailedRunLeavesNothingThere) {
  fs::create_directories(Path("src/boot"));
  std::string big(300000, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 23);
  std::ofstream(Path("src/boot/boot.sdi"), std::ios::binary) << big;
  std::ofstream(Path("src/bootmgr")) << "mgr";
  ASSERT_EQ(RunProgram("/usr/bin/7z", {"a", Path("drives/C/pkg.7z"), Path("src/boot"), Path("src/bootmgr")}).exitCode,
            0);
  ASSERT_TRUE(CopyFileW(L"C:\\pkg.7z", L"E:\\pkg.7z", FALSE));

  qx::test::Ran x = Run("7z.exe x \"E:\\pkg.7z\" -o\"E:\\out\" -y");
  EXPECT_EQ(x.exit, 0u) << x.out;
  EXPECT_EQ(ReadWhole(L"E:\\out\\boot\\boot.sdi"), big);
  EXPECT_EQ(ReadWhole(L"E:\\out\\bootmgr"), "mgr");
  EXPECT_FALSE(StagingLeft());

  std::string damaged = Slurp(Path("drives/C/pkg.7z"));
  damaged.resize(damaged.size() / 2);
  std::ofstream(Path("drives/C/bad.7z"), std::ios::binary | std::ios::trunc) << damaged;
  EXPECT_EQ(Run("7z.exe x \"C:\\bad.7z\" -o\"E:\\again\" -y").exit, 2u) << "7-Zip's own code kept";
  EXPECT_EQ(GetFileAttributesW(L"E:\\again"), INVALID_FILE_ATTRIBUTES) << "nothing half-copied";
  EXPECT_FALSE(StagingLeft());

  qx::test::Ran unmapped = Run("7z.exe x \"C:\\pkg.7z\" -o\"Q:\\nowhere\" -y");
  EXPECT_EQ(unmapped.exit, 2u);
  EXPECT_NE(unmapped.out.find("Q:\\nowhere"), std::string::npos) << unmapped.out;
  EXPECT_EQ(Fsck(), "");
}

// 7-Zip's "a" writes its archive onto the volume and adds a volume folder's tree; wimlib captures a
// volume folder into a WIM on the volume; each result checked by the host's own tools.
TEST_F(VolumeTools, ArchivesAndImagesAreWrittenOntoAVolumeFromItsFolders) {
  ASSERT_TRUE(CreateDirectoryW(L"E:\\sources", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"E:\\sources\\boot", nullptr));
  std::string big(200000, 'y');
  for (size_t i = 0; i < big.size(); i += 5) big[i] = static_cast<char>('A' + i % 19);
  for (const auto& [name, data] : {std::pair<const wchar_t*, std::string>{L"E:\\sources\\boot\\boot.sdi", big},
                                   {L"E:\\sources\\boot\\bcd", "store"},
                                   {L"C:\\extra.txt", "extra"}}) {
    HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr));
    CloseHandle(h);
  }

  qx::test::Ran a = Run("7z.exe a \"E:\\pack.7z\" \"E:\\sources\\boot\"");
  ASSERT_EQ(a.exit, 0u) << a.out;
  qx::test::Ran again = Run("7z.exe a \"E:\\pack.7z\" \"C:\\extra.txt\"");
  ASSERT_EQ(again.exit, 0u) << again.out << " (an update of the archive on the volume)";
  ASSERT_TRUE(CopyFileW(L"E:\\pack.7z", L"C:\\pack.7z", FALSE));
  auto listed = RunProgram("/usr/bin/7z", {"l", "-ba", Path("drives/C/pack.7z")});
  EXPECT_NE(listed.out.find("boot/boot.sdi"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("extra.txt"), std::string::npos) << listed.out;
  EXPECT_EQ(RunProgram("/usr/bin/7z", {"e", "-so", Path("drives/C/pack.7z"), "boot/boot.sdi"}).out, big);
  EXPECT_FALSE(StagingLeft());

  qx::test::Ran capture = Run("wimlib-imagex.exe capture \"E:\\sources\\boot\" \"E:\\sources\\boot.wim\" PE");
  ASSERT_EQ(capture.exit, 0u) << capture.out;
  ASSERT_TRUE(CopyFileW(L"E:\\sources\\boot.wim", L"C:\\boot.wim", FALSE));
  EXPECT_EQ(
      RunProgram("/usr/bin/wimlib-imagex", {"extract", Path("drives/C/boot.wim"), "1", "/boot.sdi", "--to-stdout"}).out,
      big);
  // A failed capture (a missing source) leaves the WIM on the volume as it was.
  EXPECT_NE(Run("wimlib-imagex.exe append \"C:\\none\" \"E:\\sources\\boot.wim\" Two").exit, 0u);
  EXPECT_EQ(GetFileAttributesW(L"E:\\sources\\boot.wim.qxpart"), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(CopyFileW(L"E:\\sources\\boot.wim", L"C:\\boot.wim", FALSE));
  std::string info = RunProgram("/usr/bin/wimlib-imagex", {"info", Path("drives/C/boot.wim")}).out;
  EXPECT_NE(info.find("Image Count:"), std::string::npos) << info;
  EXPECT_EQ(info.find("Two"), std::string::npos) << info;
  EXPECT_FALSE(StagingLeft());
  EXPECT_EQ(Fsck(), "");
}

// dism applies an image from the volume onto the volume, and commits a mounted image kept there.
TEST_F(VolumeTools, DismAppliesAndCommitsImagesKeptOnAVolume) {
  fs::create_directories(Path("src/Windows"));
  std::ofstream(Path("src/Windows/win.ini")) << "[fonts]";
  ASSERT_EQ(RunProgram("/usr/bin/wimlib-imagex", {"capture", Path("src"), Path("drives/C/pe.wim"), "PE"}).exitCode, 0);
  ASSERT_TRUE(CreateDirectoryW(L"E:\\sources", nullptr));
  ASSERT_TRUE(CopyFileW(L"C:\\pe.wim", L"E:\\sources\\boot.wim", FALSE));
  ASSERT_TRUE(CreateDirectoryW(L"E:\\applied", nullptr));

  Ran apply = Run("dism /Apply-Image /ImageFile:E:\\sources\\boot.wim /Index:1 /ApplyDir:E:\\applied");
  ASSERT_EQ(apply.exit, 0u) << apply.out;
  EXPECT_EQ(ReadWhole(L"E:\\applied\\Windows\\win.ini"), "[fonts]");
  Ran missing = Run("dism /Apply-Image /ImageFile:E:\\none.wim /Index:1 /ApplyDir:E:\\applied");
  EXPECT_EQ(missing.exit, static_cast<unsigned>(ERROR_FILE_NOT_FOUND)) << missing.out;

  fs::create_directories(Path("drives/C/mnt"));
  ASSERT_EQ(Run("dism /Mount-Image /ImageFile:E:\\sources\\boot.wim /Index:1 /MountDir:C:\\mnt").exit, 0u);
  std::ofstream(Path("drives/C/mnt/Windows/added.txt")) << "added";
  Ran commit = Run("dism /Unmount-Image /MountDir:C:\\mnt /Commit");
  ASSERT_EQ(commit.exit, 0u) << commit.out;
  ASSERT_TRUE(CopyFileW(L"E:\\sources\\boot.wim", L"C:\\back.wim", FALSE));
  EXPECT_EQ(RunProgram("/usr/bin/wimlib-imagex",
                       {"extract", Path("drives/C/back.wim"), "1", "/Windows/added.txt", "--to-stdout"})
                .out,
            "added");
  EXPECT_EQ(Run("dism /Mount-Image /ImageFile:C:\\pe.wim /Index:1 /MountDir:E:\\applied").exit,
            static_cast<unsigned>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(StagingLeft());
  EXPECT_EQ(Fsck(), "");
}

// A stick too full for the output: the tool succeeded on the host, the copy-in fails, and the run
// is the tool's failure with the system's text; 7-Zip never said "Everything is Ok", and nothing is
// left half-copied.
TEST_F(VolumeTools, ACopyInThatDoesNotFitFailsTheRun) {
  std::mt19937 bits(57);
  std::string random(400000, '\0');
  for (char& c : random) c = static_cast<char>(bits());
  fs::create_directories(Path("drives/C/src/Windows"));
  std::ofstream(Path("drives/C/src/Windows/big.bin"), std::ios::binary) << random;
  ASSERT_EQ(RunProgram("/usr/bin/7z", {"a", "-mx=0", Path("drives/C/pkg.7z"), Path("drives/C/src/Windows")}).exitCode,
            0);
  ASSERT_EQ(
      RunProgram("/usr/bin/wimlib-imagex", {"capture", Path("drives/C/src"), Path("drives/C/pe.wim"), "PE"}).exitCode,
      0);
  ULARGE_INTEGER caller{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"E:\\", &caller, &total, &free));
  Machine().Set("faults",
                qx::machine::Json::array(
                    {{{"disk", disk_}, {"partition", 1}, {"free", total.QuadPart - free.QuadPart + 100000}}}));
  const std::string full = "ERROR: There is not enough space on the disk.";

  Ran x = Run("7z.exe x \"C:\\pkg.7z\" -o\"E:\\out\" -y");
  EXPECT_EQ(x.exit, 2u) << x.out;
  EXPECT_NE(x.out.find(full), std::string::npos) << x.out;
  EXPECT_EQ(x.out.find("Everything is Ok"), std::string::npos) << x.out;
  EXPECT_EQ(GetFileAttributesW(L"E:\\out\\Windows\\big.bin"), INVALID_FILE_ATTRIBUTES);

  Ran capture = Run("wimlib-imagex.exe capture \"C:\\src\" \"E:\\pe.wim\" PE");
  EXPECT_EQ(capture.exit, 2u) << capture.out;
  EXPECT_NE(capture.out.find(full), std::string::npos) << capture.out;
  EXPECT_EQ(GetFileAttributesW(L"E:\\pe.wim"), INVALID_FILE_ATTRIBUTES);

  ASSERT_TRUE(CreateDirectoryW(L"E:\\applied", nullptr));
  Ran apply = Run("dism /Apply-Image /ImageFile:C:\\pe.wim /Index:1 /ApplyDir:E:\\applied");
  EXPECT_EQ(apply.exit, static_cast<unsigned>(ERROR_DISK_FULL)) << apply.out;
  EXPECT_NE(apply.out.find("Error: 112"), std::string::npos) << apply.out;
  EXPECT_FALSE(StagingLeft());
  EXPECT_EQ(Fsck(), "");
}

}  // namespace
