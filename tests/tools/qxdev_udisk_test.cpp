// qxdev udisk prepare on a fast clock: the sticks it lays out, checked with sfdisk, fsck.fat,
// mtools, blkid and the boot-record data file, and how each failure ends.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "disk_support.h"
#include "host_files.h"
#include "manual_clock.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "test_paths.h"

using qx::test::RunProgram;
using qx::test::RunTool;

namespace {

constexpr uint64_t kSector = 512;
// 14.91GB: the size the two-partition numbers below belong to.
constexpr uint64_t kStick16 = 16008609792ULL;
constexpr uint64_t kGiB = 1ULL << 30;

class QxdevUdisk : public ::testing::Test {
 protected:
  // The format and disk-service libraries the drive layer loads from System32.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(qx::toolsinstall::InstallModules(qx::test::BinDir() + "/system32", L"C:\\Windows\\System32", &error))
        << error;
  }
  // A removable USB stick of that size; its disk number as text.
  std::string Stick(uint64_t size) { return std::to_string(disktest::AddDisk(size, 512, true, "usb")); }
  // The program's log of the runs so far.
  std::string Log() { return hostfs::Get("drives/C/Program Files/QXReNewSystem/bin/logs/QXLog.log"); }
  qx::test::ToolResult Prepare(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"udisk", "prepare"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool("qxdev", all, {"QX_MACHINE=" + machine_.Root()});
  }
  std::string Image(const std::string& n) { return disktest::ImagePath(static_cast<uint32_t>(std::stoul(n))); }
  // sfdisk -d's partition lines, "start=S, size=Z, type=T[, bootable]" each.
  std::vector<std::string> Table(const std::string& n) {
    auto r = RunProgram("/usr/sbin/sfdisk", {"-d", Image(n)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> parts;
    for (const std::string& line : r.OutLines()) {
      const size_t colon = line.find(" : ");
      if (colon == std::string::npos || line.rfind("/", 0) != 0) continue;
      std::string entry = line.substr(colon + 3);
      for (size_t at = entry.find("= "); at != std::string::npos; at = entry.find("= ")) entry.erase(at + 1, 1);
      parts.push_back(entry);
    }
    return parts;
  }
  // The byte range of the image as a file of its own, holes kept: only the data extents are copied.
  std::string Extract(const std::string& n, uint64_t offset, uint64_t size) {
    const std::string out = machine_.Path("part.img");
    const int in = ::open(Image(n).c_str(), O_RDONLY), to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_TRUE(in >= 0 && to >= 0);
    EXPECT_EQ(::ftruncate(to, static_cast<off_t>(size)), 0);
    std::vector<char> buffer(1 << 20);
    off_t at = static_cast<off_t>(offset);
    const off_t end = static_cast<off_t>(offset + size);
    while (at < end) {
      const off_t data = ::lseek(in, at, SEEK_DATA);
      if (data < 0 || data >= end) break;
      const off_t hole = std::min(::lseek(in, data, SEEK_HOLE), end);
      for (off_t p = data; p < hole;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(hole - p, static_cast<off_t>(buffer.size())));
        const ssize_t got = ::pread(in, buffer.data(), want, p);
        if (got <= 0) break;
        EXPECT_EQ(::pwrite(to, buffer.data(), static_cast<size_t>(got), p - static_cast<off_t>(offset)), got);
        p += got;
      }
      at = hole;
    }
    ::close(in);
    ::close(to);
    return out;
  }
  // fsck.fat -n of the FAT volume in that range: its findings, empty when none. Its one complaint
  // about our labels is left out: it takes a label's GBK bytes (青岫) for invalid characters.
  std::string FsckFat(const std::string& n, uint64_t offset, uint64_t size) {
    auto r = RunProgram("/usr/sbin/fsck.fat", {"-n", Extract(n, offset, size)});
    std::filesystem::remove(machine_.Path("part.img"));
    std::string findings;
    for (const std::string& line : r.OutLines()) {
      const bool label = line.rfind("Volume label '", 0) == 0 &&
                         line.find("' stored in root directory is not valid.") != std::string::npos;
      if (label || line.empty() || line == "  Auto-removing label." || line == "Leaving filesystem unchanged." ||
          line.rfind("fsck.fat ", 0) == 0 || line.find(" files, ") != std::string::npos)
        continue;
      findings += line + "\n";
    }
    return r.exitCode <= 1 ? findings : r.out + r.err;
  }
  // mcopy a file onto the FAT volume at the offset and mtype it back.
  std::string ThroughMtools(const std::string& n, uint64_t offset) {
    const std::string file = machine_.Path("h"), image = Image(n) + "@@" + std::to_string(offset);
    std::ofstream(file) << "hi\n";
    auto put = RunProgram("/usr/bin/mcopy", {"-i", image, file, "::/"}, {"MTOOLS_SKIP_CHECK=1"});
    if (put.exitCode != 0) return put.err;
    return RunProgram("/usr/bin/mtype", {"-i", image, "::/H"}, {"MTOOLS_SKIP_CHECK=1"}).out;
  }
  // Bytes 0-439 and 512-8191 of the stick are those of the boot-record data file.
  void ExpectOurBootRecords(const std::string& n) {
    std::ifstream data(qx::test::BinDir() + "/qxmbr.dat", std::ios::binary);
    std::vector<uint8_t> file(8192);
    data.read(reinterpret_cast<char*>(file.data()), 8192);
    ASSERT_EQ(data.gcount(), 8192);
    const std::vector<uint8_t> disk = disktest::ImageBytes(static_cast<uint32_t>(std::stoul(n)), 0, 8192);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 440, disk.begin())) << "MBR code";
    EXPECT_TRUE(std::equal(file.begin() + 512, file.end(), disk.begin() + 512)) << "second stage";
  }
  // qxdev file ls of a folder on the machine; its error text when it fails.
  std::string Listed(const std::string& folder) {
    auto r = RunTool("qxdev", {"file", "ls", folder}, {"QX_MACHINE=" + machine_.Root()});
    return r.exitCode == 0 ? r.out : "exit " + std::to_string(r.exitCode) + ": " + r.err;
  }
  std::string Blkid(const std::string& n, uint64_t offset) {
    return RunProgram("/usr/sbin/blkid", {"-p", "-O", std::to_string(offset), "-s", "TYPE", "-o", "value", Image(n)})
        .out;
  }

  qx::test::TempMachine machine_{qx::test::FastClock()};
};

TEST_F(QxdevUdisk, RestoreGivesTwoFat32PartitionsWithOurBootRecords) {
  const std::string n = Stick(kStick16);
  auto r = Prepare({n});
  EXPECT_EQ(r.exitCode, 0) << r.err << Log();
  EXPECT_EQ(r.out, "text 正在格式化U盘[14.91GB]，请勿移动U盘设备.\nend 1 result=0 pe=E data=F\n");
  EXPECT_EQ(Table(n), (std::vector<std::string>{"start=128, size=1024002, type=ef",
                                                "start=1024130, size=30242624, type=c, bootable"}));
  EXPECT_EQ(FsckFat(n, 128 * kSector, 1024002 * kSector), "");
  EXPECT_EQ(FsckFat(n, 1024130 * kSector, 30242624 * kSector), "");
  EXPECT_EQ(ThroughMtools(n, 1024130 * kSector), "hi\n");
  EXPECT_EQ(ThroughMtools(n, 128 * kSector), "hi\n");
  ExpectOurBootRecords(n);
  // Both volumes are read through the layer under their letters: the 3-byte file mtools put there.
  for (const char* root : {"E:\\", "F:\\"}) {
    const std::string listed = Listed(root);
    EXPECT_NE(listed.find("-a--- 3 "), std::string::npos) << root << listed;
  }
  // The steps' lines, in order (the log ends its lines in CR LF).
  const std::string log = Log();
  size_t at = 0;
  for (const char* line : {"===BEGIN=== 进入格式化弹窗 ===BEGIN=== \r\n",
                           "正在对设备进行一系列操作，设备：14.91GB | QX USB Flash Disk USB Device\r\n",
                           "正在创建分区...\r\n", "正在格式化PE分区....\r\n", "正在格式化主数据分区....\r\n",
                           "重新分配盘符中...\r\n", "===END=== 格式化弹窗结束 ===END===\r\n"}) {
    at = log.find(std::string("] ") + line, at);
    EXPECT_NE(at, std::string::npos) << line << log;
  }
  // The volumes answer through the layer under their new letters.
  auto ls = RunTool("qxmachine", {"disk", "list", machine_.Root()});
  EXPECT_NE(ls.out.find(" E:"), std::string::npos) << ls.out;
  EXPECT_NE(ls.out.find(" F:"), std::string::npos) << ls.out;
}

TEST_F(QxdevUdisk, ALargeImageGetsAnNtfsDataPartitionAndWindows6ASingleOne) {
  const std::string n = Stick(6 * kGiB);
  auto r = Prepare({n, "--boot", "--large"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.OutLines().back(), "end 1 result=0 pe=E data=F");
  std::vector<std::string> table = Table(n);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_NE(table[1].find("type=7"), std::string::npos) << table[1];
  EXPECT_EQ(Blkid(n, 1024130 * kSector), "ntfs\n");
  EXPECT_EQ(FsckFat(n, 128 * kSector, 1024002 * kSector), "");
  // E: (FAT) and F: (NTFS) read through the layer: a file mtools put on the PE volume, and one the
  // layer wrote on the data volume, which ntfscat reads back from the partition's bytes.
  EXPECT_EQ(ThroughMtools(n, 128 * kSector), "hi\n");
  std::string listed = Listed("E:\\");
  EXPECT_NE(listed.find("-a--- 3 "), std::string::npos) << listed;
  std::ofstream(machine_.Path("drives/C/note.txt")) << "ntfs note";
  auto copied = RunTool("qxdev", {"file", "copy", "C:\\note.txt", "F:\\note.txt"}, {"QX_MACHINE=" + machine_.Root()});
  EXPECT_EQ(copied.exitCode, 0) << copied.err;
  listed = Listed("F:\\");
  EXPECT_NE(listed.find("-a--- 9 "), std::string::npos) << listed;
  EXPECT_NE(listed.find(" note.txt"), std::string::npos) << listed;
  const std::string ntfs = Extract(n, 1024130 * kSector, 6 * kGiB - 1024130 * kSector);
  EXPECT_EQ(RunProgram("/usr/bin/ntfscat", {ntfs, "note.txt"}).out, "ntfs note");
  std::filesystem::remove(ntfs);

  machine_.Set("windows.major", 6);
  machine_.Set("windows.minor", 3);
  machine_.Set("windows.build", 9600);
  r = Prepare({n, "--boot"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.OutLines().back(), "end 1 result=0 pe=E data=E") << "one volume, both letters";
  table = Table(n);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].rfind("start=2048,", 0), 0u) << table[0];
  EXPECT_NE(table[0].find("type=c"), std::string::npos) << table[0];
  const uint64_t size = 6 * kGiB - 2048 * kSector;
  EXPECT_EQ(FsckFat(n, 2048 * kSector, size), "");
  ExpectOurBootRecords(n);

  // Restore on the same Windows: two partitions.
  r = Prepare({n});
  EXPECT_EQ(r.OutLines().back(), "end 1 result=0 pe=E data=F");
  EXPECT_EQ(Table(n).size(), 2u);
}

TEST_F(QxdevUdisk, EachFailureEndsWithItsCode) {
  const std::string small = Stick(64 << 20);
  const std::string md5 = hostfs::Md5sum(Image(small));
  // Another stick under the same number: nothing is written.
  auto r = Prepare({small, "--instance", "USBSTOR\\DISK&VEN_OTHER\\1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.OutLines().back(), "end 2 result=55 pe=- data=-");
  EXPECT_EQ(hostfs::Md5sum(Image(small)), md5);

  const std::string n = Stick(3 * kGiB);
  // The data partition's first FAT, which its format writes under its lock.
  const std::string fatLba = std::to_string(1026048);
  const std::string program = "drives/C/Program Files/QXReNewSystem/bin";
  struct Case {
    const char* what;
    std::string faults;
    std::string end;
    std::function<void()> before = [] {};
  } cases[] = {
      {"a process holds the data volume",
       R"([{"disk": )" + n + R"(, "holder_at": )" + fatLba + R"(, "pid": 4321, "process": "explorer.exe"}])",
       "end 2 result=110 pe=- data=-"},
      {"the PE format fails", R"([{"format": "FAT", "command": 11, "times": 4}])", "end 2 result=1117 pe=- data=-"},
      // The eraser's write over sector 0 passes.
      {"the MBR cannot be written", R"([{"disk": )" + n + R"(, "write_error": 0, "after": 1}])",
       "end 2 result=29 pe=- data=-"},
      {"a short boot-record data file", "[]", "end 2 result=234 pe=- data=-",
       [&] {
         std::filesystem::create_directories(machine_.Path(program));
         std::ofstream(machine_.Path(program + "/qxmbr.dat"), std::ios::binary) << std::string(4096, 'x');
       }},
      {"no boot-record data file", "[]", "end 2 result=2 pe=- data=-",
       [&] { DeleteFileW(L"C:\\Program Files\\QXReNewSystem\\bin\\qxmbr.dat"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine_.Set("faults", qx::machine::Json::parse(c.faults));
    c.before();
    r = Prepare({n});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "text 正在格式化U盘[3.00GB]，请勿移动U盘设备.\n" + c.end + "\n") << Log();
  }
}

TEST_F(QxdevUdisk, WithoutAFreeLetterTheMountFails) {
  const std::string n = Stick(3 * kGiB);
  for (char letter = 'D'; letter <= 'Z'; ++letter) machine_.Set(std::string("drives.") + letter + ".type", "fixed");
  auto r = Prepare({n});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.OutLines().back(), "end 2 result=1117 pe=0 data=-");
}

TEST_F(QxdevUdisk, AStickPulledMidWayFailsAndLeavesTheOtherDisksAsTheyWere) {
  const std::string other = Stick(64 << 20);
  disktest::PutAt(static_cast<uint32_t>(std::stoul(other)), 0, std::string(512, 'q'));
  const std::string n = Stick(3 * kGiB);
  const std::string md5 = hostfs::Md5sum(Image(other));
  const auto before = RunTool("qxmachine", {"disk", "list", machine_.Root()}).OutLines();
  // The data partition's first FAT: the stick goes while its file system is written.
  machine_.Set("faults", qx::machine::Json::parse(R"([{"disk": )" + n + R"(, "unplug_at": 1026048}])"));
  auto r = Prepare({n});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "text 正在格式化U盘[3.00GB]，请勿移动U盘设备.\nend 2 result=1117 pe=- data=-\n") << Log();
  EXPECT_EQ(hostfs::Md5sum(Image(other)), md5);
  const auto after = RunTool("qxmachine", {"disk", "list", machine_.Root()}).OutLines();
  // Each disk's line and its partitions' lines below it; the stick's apart.
  auto split = [&](const std::vector<std::string>& lines, std::string* stick) {
    std::vector<std::string> others;
    bool inStick = false;
    for (const std::string& line : lines) {
      if (line.rfind("PhysicalDrive", 0) == 0) inStick = line.rfind("PhysicalDrive" + n + " ", 0) == 0;
      if (inStick && line.rfind("PhysicalDrive", 0) == 0) *stick = line;
      if (!inStick) others.push_back(line);
    }
    return others;
  };
  std::string stickBefore, stickAfter;
  EXPECT_EQ(split(after, &stickAfter), split(before, &stickBefore)) << "every other disk and letter as it was";
  EXPECT_EQ(stickAfter, stickBefore.substr(0, stickBefore.find(" layout=")) + " layout=MBR absent");
}

}  // namespace
