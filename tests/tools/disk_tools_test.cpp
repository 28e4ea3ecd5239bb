// qxmachine disk and qxdev disk, run as programs on a machine of their own.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "disk_support.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "test_paths.h"

using qx::test::RunTool;

namespace {

std::string Env() { return "QX_MACHINE=" + qx::machine::Root(); }

TEST(QxMachineDisk, AddListAndLetter) {
  qx::test::TempMachine machine;
  const std::string root = machine.Root();
  auto r = RunTool("qxmachine", {"disk", "add", root, "--size", "64M", "--removable", "--bus", "usb"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "PhysicalDrive1\n");
  r = RunTool("qxmachine", {"disk", "add", root, "--size", "1g", "--sector", "4096", "--bus", "nvme"});
  EXPECT_EQ(r.out, "PhysicalDrive2\n");
  EXPECT_EQ(std::filesystem::file_size(machine.Path("disks/disk2.img")), 1u << 30);
  struct stat st;
  ASSERT_EQ(stat(machine.Path("disks/disk2.img").c_str(), &st), 0);
  EXPECT_LT(st.st_blocks, 64);  // sparse

  const struct {
    std::vector<std::string> args;
    int exit;
  } refused[] = {
      {{"disk", "add", root, "--size", "12X"}, 2},
      {{"disk", "add", root}, 2},
      {{"disk", "add", root, "--size", "64M", "--bus", "scsi"}, 2},
      {{"disk", "add", root, "--size", "64M", "--sector", "100"}, 2},
      {{"disk", "add", root, "--size", "64M", "--sector", "1024"}, 2},
      {{"disk", "add", root, "--size", "64M", "--sector", "2048"}, 2},
      {{"disk", "add", root + "/nowhere", "--size", "64M"}, 1},
      {{"disk", "letter", root, "1", "1", "E"}, 1},  // no volume yet
      {{"disk", "letter", root, "0", "3", "D"}, 1},  // D: names another volume
  };
  for (const auto& c : refused) {
    r = RunTool("qxmachine", c.args);
    EXPECT_EQ(r.exitCode, c.exit) << c.args[1] << " " << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(machine.Path("disks/disk3.img")));  // nothing added by a refusal

  // The stick laid out in this process; the tool, another process, names the same volumes.
  HANDLE h = disktest::Open(disktest::DrivePath(1));
  auto layout = disktest::MbrLayout(0xABCD, {{1 << 20, 8 << 20, 0x0C}, {16 << 20, 8 << 20, 0x07}});
  ASSERT_TRUE(disktest::CreateMbr(h, 0xABCD));
  ASSERT_TRUE(disktest::Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
  CloseHandle(h);
  r = RunTool("qxmachine", {"disk", "letter", root, "1", "2", "f:"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto volumes = disktest::Disks().Find(1)->volumes;
  r = RunTool("qxmachine", {"disk", "list", root});
  EXPECT_EQ(r.exitCode, 0);
  std::string expected =
      "PhysicalDrive1 size=67108864 sector=512 bus=usb removable layout=MBR\n"
      "  Partition1 offset=1048576 size=8388608 \\\\?\\Volume" +
      volumes[0].guid +
      "\\ -\n"
      "  Partition2 offset=16777216 size=8388608 \\\\?\\Volume" +
      volumes[1].guid +
      "\\ F:\n"
      "PhysicalDrive2 size=1073741824 sector=4096 bus=nvme fixed layout=RAW\n";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex("^PhysicalDrive0 size=\\d+ sector=512 bus=sata fixed layout=GPT\n"
                        "  Partition1 offset=1048576 size=104857600 \\\\\\\\\\?\\\\Volume\\{[0-9a-f-]{36}\\}\\\\ -\n"
                        "  Partition3 .* C:\n  Partition4 .* D:\n")))
      << r.out;
}

TEST(QxMachineDisk, FaultRulesAreChecked) {
  qx::test::TempMachine machine;
  const struct {
    const char* rules;
    int exit;
  } cases[] = {
      {R"([{"disk": 1, "write_error": 0}])", 0},
      {R"([{"disk": 1, "read_error": 8, "error": 23, "times": 2}])", 0},
      {R"([{"disk": 1, "short_write": 3}, {"disk": 2, "open_busy": 2}, {"disk": 0, "hang_on_open": true}])", 0},
      {R"([{"volume": "{2bd7670e-dc0d-3dbc-93da-6050d22bb882}", "extents": 2}])", 0},
      {R"([{"disk": 1}])", 2},
      {R"([{"disk": 1, "write_error": 0, "read_error": 0}])", 2},
      {R"([{"disk": -1, "write_error": 0}])", 2},
      {R"([{"disk": 1, "write_error": 0, "times": 0}])", 2},
      {R"([{"disk": 1, "open_busy": 1, "error": 5}])", 2},
      {R"([{"disk": 1, "hang_on_open": 1}])", 2},
      {R"([{"volume": "E:", "extents": 2}])", 2},
      {R"([{"disk": 1, "write_error": 0, "after": 2, "times": 1}])", 0},
      {R"([{"disk": 1, "read_error": 0, "after": 0}])", 0},
      {R"([{"disk": 1, "write_error": 0, "after": -1}])", 2},
      {R"([{"disk": 1, "open_busy": 1, "after": 1}])", 2},
      {R"([{"disk": 1, "holder_at": 2048, "pid": 77, "process": "indexer.exe", "times": 1}])", 0},
      {R"([{"disk": 1, "holder_at": 2048, "process": "indexer.exe"}])", 2},
      {R"([{"disk": 1, "holder_at": 2048, "pid": 0, "process": "indexer.exe"}])", 2},
      {R"([{"disk": 1, "holder_at": 2048, "pid": 77, "process": 7}])", 2},
      {R"([{"disk": 1, "holder_at": 2048, "pid": 77, "process": "x", "after": 1}])", 2},
      {R"([{"disk": 1, "unplug_at": 1030000}])", 0},
      {R"([{"disk": 1, "unplug_at": "1030000"}])", 2},
      {R"([{"disk": 1, "unplug_at": -1}])", 2},
      {R"([{"disk": 1, "unplug_at": 8, "times": 2}])", 2},
      {R"([{"disk": 1, "unplug_at": 8, "error": 5}])", 2},
      {R"([{"disk": 1, "unplug_at": 8, "write_error": 8}])", 2},
      {R"([{"disk": 1, "unplug_on": "*.esd"}])", 0},
      {R"([{"disk": 1, "unplug_on": ""}])", 2},
      {R"([{"disk": 1, "unplug_on": 7}])", 2},
      {R"([{"disk": 1, "unplug_on": "*.esd", "times": 2}])", 2},
      {R"([{"disk": 1, "partition": 2, "free": 1048576}])", 0},
      {R"([{"disk": 1, "partition": 2, "free": 0}])", 0},
      {R"([{"disk": 1, "free": 1048576}])", 2},
      {R"([{"disk": 1, "partition": 0, "free": 1048576}])", 2},
      {R"([{"disk": 1, "partition": 2, "free": -1}])", 2},
      {R"([{"disk": 1, "partition": 2, "free": "1M"}])", 2},
      {R"([{"disk": 1, "partition": 2, "unplug_at": 8}])", 2},
  };
  for (const auto& c : cases) {
    auto r = RunTool("qxmachine", {"set", machine.Root(), "faults", c.rules});
    EXPECT_EQ(r.exitCode, c.exit) << c.rules << " " << r.err;
  }
}

TEST(QxMachineDisk, RemoveAndInsertPullAStickOutAndPutItBack) {
  qx::test::TempMachine machine;
  const std::string root = machine.Root();
  uint32_t n = disktest::PartitionedDisk(32 << 20, {{1 << 20, 8 << 20, 0x0C}}, 'E');
  const std::string N = std::to_string(n);
  const struct {
    std::vector<std::string> args;
    int exit;
  } cases[] = {
      {{"disk", "remove", root}, 2},      {{"disk", "remove", root, "x"}, 2},
      {{"disk", "insert", root, N}, 1},  // it is plugged in
      {{"disk", "remove", root, "9"}, 1}, {{"disk", "remove", root, N}, 0},
      {{"disk", "remove", root, N}, 1},  // already out
  };
  for (const auto& c : cases) {
    auto r = RunTool("qxmachine", c.args);
    EXPECT_EQ(r.exitCode, c.exit) << c.args[1] << " " << c.args.back() << " " << r.err;
  }
  auto r = RunTool("qxmachine", {"disk", "list", root});
  const std::string out = "PhysicalDrive" + N + " size=33554432 sector=512 bus=usb removable layout=MBR absent\n";
  EXPECT_NE(r.out.find(out), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" E:"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(machine.Path("disks/disk" + N + ".img")));
  // A disk added meanwhile takes a number of its own.
  r = RunTool("qxmachine", {"disk", "add", root, "--size", "16M", "--removable"});
  EXPECT_EQ(r.out, "PhysicalDrive" + std::to_string(n + 1) + "\n");

  r = RunTool("qxmachine", {"disk", "insert", root, N});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto state = disktest::Disks();
  ASSERT_NE(state.Find(n), nullptr);
  ASSERT_EQ(state.Find(n)->volumes.size(), 1u);
  EXPECT_FALSE(state.LetterOf(state.Find(n)->volumes[0].guid));  // back without a letter
  r = RunTool("qxmachine", {"disk", "list", root});
  EXPECT_EQ(r.out.find("absent"), std::string::npos) << r.out;
}

TEST(QxDevDisk, SectorsDiagnosisAndFailures) {
  qx::test::TempMachine machine;
  uint32_t n = disktest::AddDisk(16 << 20, 4096, true, "usb");
  const std::string file = machine.Path("s.bin");
  std::string data(512, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 3 + 1);
  std::ofstream(file, std::ios::binary) << data;
  const std::string N = std::to_string(n);
  auto r = RunTool("qxdev", {"disk", "write-sector", N, "3", file}, {Env()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "wrote 512 bytes at offset 1536 (sector size 4096)\n");
  r = RunTool("qxdev", {"disk", "read-sector", N, "3"}, {Env()});
  EXPECT_EQ(r.exitCode, 0);
  std::string hex;
  for (unsigned char c : data) {
    static const char digits[] = "0123456789abcdef";
    hex += {digits[c >> 4], digits[c & 15]};
    if (hex.size() % 65 == 64) hex += '\n';
  }
  EXPECT_EQ(r.out, hex);
  r = RunTool("qxdev", {"disk", "read-raw", N, "4096", "4096"}, {Env()});
  EXPECT_EQ(r.exitCode, 0);
  std::string zeros;
  for (int i = 0; i < 128; ++i) zeros += std::string(64, '0') + "\n";
  EXPECT_EQ(r.out, zeros);
  r = RunTool("qxdev", {"disk", "read-raw", N, "512", "4096"}, {Env()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ReadFile failed: [0x00000057] The parameter is incorrect.\n");
  r = RunTool("qxdev", {"disk", "diag", N}, {Env()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Opened \\\\.\\PhysicalDrive" + N +
                       "\nSize: 16.00MB (16777216 bytes)\n"
                       "Sector size: 4096, media type: 11, bus: usb\nLayout: RAW\n");
  r = RunTool("qxdev", {"disk", "diag", "0"}, {Env()});
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex("\nLayout: GPT \\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\n$")))
      << r.out;
  r = RunTool("qxdev", {"disk", "write-sector", N, "0", machine.Path("missing.bin")}, {Env()});
  EXPECT_EQ(r.exitCode, 2);
  r = RunTool("qxdev", {"disk", "read-sector", "x", "0"}, {Env()});
  EXPECT_EQ(r.exitCode, 2);
  r = RunTool("qxdev", {"disk", "read-sector", "7", "0"}, {Env()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Could not open \\\\.\\PhysicalDrive7: [0x00000002] The system cannot find the file specified.\n");
}

// The stick of the worked example, laid out, formatted by mkfs.fat, mounted and probed by the
// drive layer in processes of its own; nothing reaches the host's mounts.
TEST(QxDevDisk, AStickLaidOutMountedAndProbed) {
  qx::test::TempMachine machine;
  const std::string root = machine.Root();
  std::string error;
  ASSERT_TRUE(qx::toolsinstall::InstallModules(qx::test::BinDir() + "/system32", L"C:\\Windows\\System32", &error))
      << error;
  auto mounts = qx::test::RunProgram("/usr/bin/findmnt", {"-rn"}).out;
  auto r = RunTool("qxmachine", {"disk", "add", root, "--size", "16008609792", "--removable", "--bus", "usb"});
  ASSERT_EQ(r.out, "PhysicalDrive1\n") << r.err;
  auto disk = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "disk");
    return RunTool("qxdev", args, {Env()});
  };
  r = disk({"layout", "1", "esp", "mbr", "1", "--align", "32768"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "1: EFI System Partition offset=65536 size=524289024\n"
            "2: Main Data Partition offset=524354560 size=15484223488\n");
  EXPECT_EQ(r.err.rfind("\xE2\x97\x8F Creating EFI System Partition (offset: 65536, size: 500.00MB)\n", 0), 0u)
      << r.err;
  r = qx::test::RunProgram("/usr/sbin/mkfs.fat",
                           {"-F", "32", "-n", "QXDATA", "--offset", "1024130", disktest::ImagePath(1), "15121312"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string out;  // a regular expression
  } steps[] = {
      {{"mount", "1", "524354560", "E"}, 0, "E: \\\\\\\\\\?\\\\Volume\\{[0-9a-f-]{36}\\}\\\\\n"},
      {{"letters", "1"}, 0, "E: removable\n"},
      {{"fs", "1", "524354560"}, 0, "FAT32\n"},
      {{"fs", "1", "65536"}, 1, "\\(Unrecognized\\)\n"},
      {{"probe", "1"}, 0, "size=16008609792 media=yes label=QXDATA devdrive=no esp=no\n"},
      {{"style", "E"}, 0, "0 MBR\n"},
      {{"style", "C"}, 0, "1 GPT\n"},
      {{"style", "Q"}, 1, "2 RAW\n"},
      // The stick's data partition asked of fveapi.dll by its MBR partition id.
      {{"inventory"},
       0,
       "(.|\n)*disk=1 number=2 letter=E size=15484223488 kind=2 style=0 fs=FAT32 bitlocker=2 primary=1\n(.|\n)*"},
      {{"unused-letter"}, 0, "F\n"},
      {{"free-letter", "0"}, 0, "C\n"},
      {{"letters", "0"}, 0, "C:D: fixed\n"},
      {{"bitlocker", "C"}, 0, "2\n"},
      {{"free-letter", "1", "--last"}, 0, "E\n"},
      {{"letters", "1"}, 0, "removable\n"},
      {{"layout", "1", "esp", "fat", "1"}, 2, ""},
      {{"mount", "1", "0", "EE"}, 2, ""},
      {{"letters", "65"}, 2, ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.args[0]);
    r = disk(step.args);
    EXPECT_EQ(r.exitCode, step.exit) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(step.out))) << r.out;
  }
  r = disk({"describe", "1"});
  EXPECT_NE(r.out.find("Partition type: MBR, NB Partitions: 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Drive has a Zeroed Master Boot Record\n"), std::string::npos) << r.out;
  r = disk({"free-letter", "0"});
  EXPECT_EQ(r.err,
            "Failed to delete mountpoint C:\\: [0x00000005] Access is denied.\n"
            "Failed to delete mountpoint D:\\: [0x00000005] Access is denied.\n");
  EXPECT_EQ(qx::test::RunProgram("/usr/bin/findmnt", {"-rn"}).out, mounts);
}

TEST(QxMachineDisk, SetAndRescan) {
  qx::test::TempMachine machine;
  const std::string root = machine.Root();
  uint32_t n = disktest::AddDisk(64 << 20, 512, true, "usb");
  const std::string N = std::to_string(n);
  const struct {
    std::vector<std::string> args;
    int exit;
  } cases[] = {
      {{"disk", "set", root, N, "media", "false"}, 0},
      {{"disk", "set", root, N, "kind", "floppy"}, 0},
      {{"disk", "set", root, N, "vendor", "Kingston"}, 0},
      {{"disk", "set", root, N, "removable", "yes"}, 2},
      {{"disk", "set", root, N, "kind", "tape"}, 2},
      {{"disk", "set", root, N, "colour", "red"}, 2},
      {{"disk", "set", root, "9", "media", "true"}, 1},
      {{"disk", "rescan", root, "x"}, 2},
      {{"disk", "rescan", root, N}, 0},
  };
  for (const auto& c : cases) {
    auto r = RunTool("qxmachine", c.args);
    EXPECT_EQ(r.exitCode, c.exit) << c.args[4 < c.args.size() ? 4 : 1] << " " << r.err;
  }
  const qx::disks::Disk* d = nullptr;
  auto state = disktest::Disks();
  d = state.Find(n);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->media);
  EXPECT_EQ(d->kind, "floppy");
  EXPECT_EQ(d->vendor, "Kingston");
  // No media: the drive opens, but geometry and reads fail as an empty reader's do.
  HANDLE h = disktest::Open(disktest::DrivePath(n), GENERIC_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  BYTE geometry[256];
  EXPECT_FALSE(disktest::Control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry, sizeof geometry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  std::vector<char> sector(512);
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(h, sector.data(), 512, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  CloseHandle(h);
}

}  // namespace

TEST(QxMachineDisk, HoldAndReleaseListSimulatedProcessesThatQxdevNames) {
  qx::test::TempMachine machine;
  const std::string root = machine.Root();
  uint32_t n = disktest::PartitionedDisk(64 << 20, {{1 << 20, 8 << 20, 0x0C}}, 'E');
  const std::string disk = std::to_string(n);
  const struct {
    std::vector<std::string> args;
    int exit;
  } holds[] = {
      {{"--pid", "4242", "--process", "explorer.exe", "--partition", "1", "--access", "rw", "--file", "\\pe\\a"}, 0},
      {{"--pid", "4343", "--process", "av.exe", "--denied"}, 0},
      {{"--pid", "4444", "--process", "x.exe", "--partition", "3"}, 1},  // no volume there
      {{"--pid", "4545", "--process", "x.exe", "--access", "x"}, 2},
      {{"--pid", "4646", "--process", "x.exe", "--file", "\\a"}, 2},  // a file needs its partition
      {{"--process", "x.exe"}, 2},
  };
  for (const auto& h : holds) {
    std::vector<std::string> args = {"disk", "hold", root, disk};
    args.insert(args.end(), h.args.begin(), h.args.end());
    auto r = RunTool("qxmachine", args);
    EXPECT_EQ(r.exitCode, h.exit) << h.args[1] << " " << r.err;
  }
  auto r = RunTool("qxdev", {"disk", "holders", disk}, {Env()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "4242 rwx explorer.exe\n");  // the denied one cannot be opened
  EXPECT_EQ(RunTool("qxdev", {"disk", "holders-path", "E:\\pe"}, {Env()}).out, "4242 rwx explorer.exe\n");
  EXPECT_EQ(RunTool("qxmachine", {"disk", "release", root, disk, "4242"}).exitCode, 0);
  EXPECT_EQ(RunTool("qxmachine", {"disk", "release", root, disk, "4242"}).exitCode, 1);
  EXPECT_EQ(RunTool("qxdev", {"disk", "holders", disk}, {Env()}).out, "");
  EXPECT_EQ(disktest::Disks().Find(n)->holders.size(), 1u);
}

TEST(QxMachineDisk, UsbSticksTakeTheNextPortAndTheirSpeeds) {
  qx::test::TempMachine machine;
  const std::string root = machine.Root();
  const struct {
    std::vector<std::string> extra;
    const char *speed, *capable;
    bool uas;
  } added[] = {
      {{}, "3.0", "", false},
      {{"--usb", "2.0/3.0"}, "2.0", "3.0", false},
      {{"--usb", "3.1", "--uas"}, "3.1", "", true},
  };
  for (size_t i = 0; i < std::size(added); ++i) {
    std::vector<std::string> args = {"disk", "add", root, "--size", "64M", "--removable", "--bus", "usb"};
    args.insert(args.end(), added[i].extra.begin(), added[i].extra.end());
    auto r = RunTool("qxmachine", args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto usb = disktest::Disks().Find(static_cast<uint32_t>(i + 1))->usb;
    ASSERT_TRUE(usb.has_value());
    EXPECT_EQ(usb->port, i + 1);
    EXPECT_EQ(usb->speed, added[i].speed);
    EXPECT_EQ(usb->capable, added[i].capable);
    EXPECT_EQ(usb->uas, added[i].uas);
    EXPECT_EQ(usb->vid, 0x5158u);
  }
  EXPECT_FALSE(disktest::Disks().Find(0)->usb.has_value()) << "the system disk is on no USB port";
  for (const char* bad : {"2.5", "2.0/", "fast"}) {
    auto r = RunTool("qxmachine", {"disk", "add", root, "--size", "64M", "--bus", "usb", "--usb", bad});
    EXPECT_EQ(r.exitCode, 2) << bad;
  }
  auto r = RunTool("qxdev", {"disk", "usb"}, {Env()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "0x81 64.00MB | QX USB Flash Disk USB Device | label=NO_LABEL port=1\n"
            "0x82 64.00MB | QX USB Flash Disk USB Device | label=NO_LABEL port=2\n"
            "0x83 64.00MB | QX USB Flash Disk SCSI Disk Device | label=NO_LABEL port=3\n");
  EXPECT_NE(r.err.find("Found UAS (USB 3.1) device 'QX USB Flash Disk UAS Device' (5158:0001)"), std::string::npos)
      << r.err;
}
