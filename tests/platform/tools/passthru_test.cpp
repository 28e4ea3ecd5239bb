// 7z.exe and wimlib-imagex.exe on paths of an image-backed FAT volume, through staging folders.
#include <windows.h>

#include <filesystem>

#include "qx/disks.h"
#include "qx/machine.h"
#include "tool_machine.h"

namespace {

namespace fs = std::filesystem;
using qx::test::RunProgram;

constexpr uint64_t kMiB = 1024 * 1024;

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

}  // namespace
