// The USB road from end to end: qxdev udisk road on a machine with the program installed, a
// stick on its USB bus and the maker's server, on a scaled clock. The finished stick is read from
// outside: sfdisk for its layout, mtools or ntfs-3g for the data partition, wimlib-imagex for the
// PE image, fsck.fat and ntfsfix for the file systems, and qemu for the boot under BIOS and UEFI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "folder_snapshot.h"
#include "image_offer.h"
#include "maker_server.h"
#include "md5sum.h"
#include "online_machine.h"
#include "program_folder.h"
#include "qx/environment.h"
#include "qx/machine.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "test_paths.h"
#include "udisk_package.h"

namespace {

namespace fs = std::filesystem;
using qx::machine::Json;
using qx::test::RunProgram;
using qx::test::RunTool;
using qx::test::ToolResult;
using Lines = std::vector<std::string>;

const char kPackage[] = "QXWinPE_v2.3_udisk.7z";
const char kStickFolder[] = "$$QXReNewSystem$$";

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first `count` bytes of a file (a stick's image is gigabytes).
std::string ReadHead(const std::string& path, size_t count) {
  std::string bytes(count, '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

struct Partition {
  uint64_t offset = 0, size = 0;  // bytes
};

// The stick's partitions in disk order, as sfdisk reads its table.
std::vector<Partition> Partitions(const std::string& image) {
  ToolResult r = RunProgram("/usr/sbin/sfdisk", {"-J", image});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<Partition> parts;
  const Json table = Json::parse(r.out, nullptr, false);
  if (table.is_discarded()) return parts;
  for (const Json& p : table["partitiontable"]["partitions"])
    parts.push_back({p["start"].get<uint64_t>() * 512, p["size"].get<uint64_t>() * 512});
  std::sort(parts.begin(), parts.end(), [](const Partition& a, const Partition& b) { return a.offset < b.offset; });
  return parts;
}

// A partition copied out exactly, holes kept, for the tools that read a file system from offset 0.
std::string CopyPartition(const std::string& image, const Partition& p, const std::string& out) {
  ToolResult r = RunProgram(
      "/bin/dd", {"if=" + image, "of=" + out, "bs=4M", "iflag=skip_bytes,count_bytes",
                  "skip=" + std::to_string(p.offset), "count=" + std::to_string(p.size), "conv=sparse", "status=none"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return out;
}

// A file of a FAT partition inside the image, by mcopy at the partition's offset.
std::string FatFile(const std::string& image, const Partition& p, const std::string& path, const std::string& out) {
  fs::remove(out);
  ToolResult r = RunProgram("/usr/bin/mcopy", {"-n", "-i", image + "@@" + std::to_string(p.offset), "::" + path, out},
                            {"MTOOLS_SKIP_CHECK=1"});
  EXPECT_EQ(r.exitCode, 0) << path << ": " << r.err;
  return ReadBytes(out);
}

// What fsck.fat -n found beyond the volume label: the label in the root folder is in the
// stick's ANSI code page, which fsck.fat takes for invalid.
Lines FsckFindings(const std::string& out) {
  Lines found;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.rfind("fsck.fat ", 0) == 0 || line == "Leaving filesystem unchanged." ||
        line.find(" files, ") != std::string::npos || line == "  Auto-removing label." ||
        (line.rfind("Volume label ", 0) == 0 &&
         line.find("stored in root directory is not valid.") != std::string::npos))
      continue;
    found.push_back(line);
  }
  return found;
}

// What shows a write to a sparse file too large to read whole: its size, mtime and allocated blocks.
std::string Fingerprint(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "missing";
  // Not st_blocks: the host file system trims a sparse file's preallocation later, with
  // no write. A write moves the change time.
  return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec);
}

struct Row {
  const char* what;
  bool large;         // an NTFS data partition
  Json faults;        // the server's rules for the run
  const char* range;  // the resumed request's range header, or null
  bool boots;         // booted under BIOS and UEFI
};

class UsbRoad : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new qx::test::MakerServer("127.0.0.1:0", "", "127.0.0.1:0");
    const std::string package =
        qx::test::MakeUDiskPackage(server_->data_dir() + "/scratch", qx::test::BinDir() + "/efi/BOOTX64.EFI");
    image_ = qx::test::RandomBytes(1 << 20, 11);
    server_->put_file("win10.esd", image_);
    // Both PE variants carry the same package: the road takes the one the machine's switch names.
    const std::pair<const char*, std::string> files[] = {
        {"boot", "boot.sdi"},
        {"QXWinPE_v2.3_udisk", kPackage},
        {"QXWinPE_Plus_udisk", "QXWinPE_Plus_udisk.7z"},
        {"Devices_Win10x64_db", "Devices_Win10x64.db"},
        {"Devices_Win10x64_7z", "Devices_Win10x64.7z"},
        {"DaemonX64_v1.1", "QXSysReNewDaemon_x64.7z"},
        {"DaemonX86_v1.1", "QXSysReNewDaemon_x86.7z"},
    };
    Json resources = Json::object();
    unsigned seed = 1;
    for (const auto& [key, name] : files) {
      const std::string bytes =
          name.find("_udisk.7z") != std::string::npos ? package : qx::test::RandomBytes(30000, seed++);
      resources[key] = qx::test::ResourceEntry(*server_, name, bytes);
    }
    server_->put_data("resources.json", resources.dump());
    server_->put_data("config.json", R"({"code":200,"msg":"ok","data":{"downloadToken":"T0K3N","ReportSwitch":"1"}})");
    qx::test::ImageCatalogue(*server_, image_, image_.size());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { server_->put_data("faults.json", "[]"); }

  // A machine with the program and the system's modules installed and an 8 GiB stick on its USB bus (PhysicalDrive1).
  void Make() {
    machine_.reset();  // first: a machine gone puts back the one before it
    machine_ = std::make_unique<qx::test::TempMachine>();
    qx::test::PrepareOnlineMachine(*machine_);
    if (HasFatalFailure()) return;
    // The stick is laid out through the system's format and disk modules.
    std::string error;
    ASSERT_TRUE(
        qx::toolsinstall::InstallModules(qx::test::BinDir() + "/system32", qx::environment::SystemDirectory(), &error))
        << error;
    machine_->Set("clock", {{"mode", "scaled"}, {"factor", 20}});
    ToolResult r = RunTool("qxmachine", {"install", Root(), "--server", server_->url(), "--server-data",
                                         server_->data_dir(), "--probe", server_->http_url(), "--program"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    r = RunTool("qxmachine", {"disk", "add", Root(), "--size", "8G", "--removable", "--bus", "usb"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  const std::string& Root() const { return machine_->Root(); }
  std::string Drives() const { return machine_->Path("drives"); }
  // Where the road may make files on the computer: the product's folder, its data folder and the
  // download work folders.
  static std::vector<std::string> ProductFolders() {
    return {"C/Program Files/QXReNewSystem", "C/ProgramData/QXReNewSystem", "C/$$QXReNewSystem$$",
            "D/$$QXReNewSystem$$"};
  }
  std::string Stick() const { return machine_->Path("disks/disk1.img"); }
  ToolResult Road(const Lines& more = {}) const {
    Lines args = {"udisk", "road", "1"};
    args.insert(args.end(), more.begin(), more.end());
    return RunTool("qxdev", args, {"QX_MACHINE=" + Root()});
  }
  // The range header ("" for none) of each request for a served file.
  static Lines Ranges(const std::string& name) {
    Lines out;
    for (const nlohmann::json& entry : server_->log())
      if (entry["target"].get<std::string>().find("/files/" + name) != std::string::npos)
        out.push_back(entry["range"].is_string() ? entry["range"].get<std::string>() : "");
    return out;
  }

  std::unique_ptr<qx::test::TempMachine> machine_;
  static inline qx::test::MakerServer* server_ = nullptr;
  static inline std::string image_;
};

// Each data file system on a machine of its own: the road finishes, and the stick holds the served
// image, the PE with our files, sound file systems and our boot records; the FAT32 one boots.
TEST_F(UsbRoad, FinishesAStickThatHoldsTheImageAndBoots) {
  const Row rows[] = {
      {"FAT32 data, the PE package cut once", false,
       Json::array({{{"path", std::string("/files/") + kPackage}, {"cut", 100000}, {"times", 1}}}), "bytes=100000-",
       true},
      {"NTFS data for a large image", true, Json::array(), nullptr, false},
  };
  const std::string scratch = server_->data_dir() + "/read";
  fs::create_directories(scratch);
  const std::string boot = ReadBytes(qx::test::BinDir() + "/qxmbr.dat");
  ASSERT_EQ(boot.size(), 8192u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Make();
    if (HasFatalFailure()) return;
    server_->put_data("faults.json", row.faults.dump());
    const size_t before = Ranges(kPackage).size();
    const auto names = qx::test::Names(Drives());
    ToolResult r = Road(row.large ? Lines{"--large"} : Lines{});
    server_->put_data("faults.json", "[]");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_FALSE(r.OutLines().empty()) << r.err;
    EXPECT_EQ(r.OutLines().back(), "view finish") << r.out;
    // The daemon packages go beside the program folder, into the product's own.
    EXPECT_TRUE(fs::exists(machine_->Path(std::string(qx::test::kProductHost) + "/x64/QXSysReNewDaemon_x64.7z")));
    EXPECT_TRUE(fs::exists(machine_->Path(std::string(qx::test::kProductHost) + "/x86/QXSysReNewDaemon_x86.7z")));
    EXPECT_EQ(qx::test::AddedOutside(names, qx::test::Names(Drives()), ProductFolders()), "");
    if (row.range) {
      const Lines ranges = Ranges(kPackage);
      EXPECT_EQ(Lines(ranges.begin() + static_cast<long>(before), ranges.end()), (Lines{"", row.range}));
    }

    const std::vector<Partition> parts = Partitions(Stick());
    ASSERT_EQ(parts.size(), 2u);
    const Partition &pe = parts[0], &data = parts[1];
    const std::string imagePath = std::string("/") + kStickFolder + "/image/" + qx::test::Md5sumOf(image_) + ".esd";
    if (row.large) {
      const std::string copy = CopyPartition(Stick(), data, scratch + "/data");
      ToolResult cat = RunProgram("/usr/bin/ntfscat", {copy, imagePath});
      EXPECT_EQ(cat.exitCode, 0) << cat.err;
      EXPECT_TRUE(cat.out == image_) << "the image on the stick differs from the served one";
      ToolResult fix = RunProgram("/usr/bin/ntfsfix", {"-n", copy});
      EXPECT_EQ(fix.exitCode, 0) << fix.out << fix.err;
      fs::remove(copy);
    } else {
      EXPECT_TRUE(FatFile(Stick(), data, imagePath, scratch + "/image") == image_)
          << "the image on the stick differs from the served one";
    }
    FatFile(Stick(), pe, "/pe/winpe.wim", scratch + "/winpe.wim");
    ToolResult dir = RunProgram("/usr/bin/wimlib-imagex", {"dir", scratch + "/winpe.wim", "1"});
    EXPECT_NE(dir.out.find("/Program Files/QXPE/QXSysRenewPE.exe\n"), std::string::npos) << dir.out << dir.err;
    EXPECT_NE(dir.out.find("/Program Files/QXPE/identifier\n"), std::string::npos) << dir.out;
    ToolResult fsck = RunProgram("/usr/sbin/fsck.fat", {"-n", CopyPartition(Stick(), pe, scratch + "/pe")});
    EXPECT_EQ(FsckFindings(fsck.out), Lines{}) << fsck.out << fsck.err;
    const std::string head = ReadHead(Stick(), 8192);
    ASSERT_EQ(head.size(), 8192u);
    EXPECT_TRUE(head.compare(0, 440, boot, 0, 440) == 0) << "the boot code";
    EXPECT_TRUE(head.compare(512, 8192 - 512, boot, 512, 8192 - 512) == 0) << "the boot loader's sectors";

    if (row.boots) {
      ToolResult bios = RunTool("qemu-screen", {Stick(), "--wait", "Booting partition 1"});
      EXPECT_EQ(bios.exitCode, 0) << bios.out << bios.err;
      ToolResult uefi = RunTool("qemu-screen", {"--uefi", Stick(), "--wait", "QXReNew PE UEFI"});
      EXPECT_EQ(uefi.exitCode, 0) << uefi.out << uefi.err;
    }
  }
}

// A stick pulled at the first write of the image: the build page's missing view, and the computer's
// own disk untouched.
TEST_F(UsbRoad, AStickPulledAtTheImageEndsOnTheMissingView) {
  Make();
  if (HasFatalFailure()) return;
  machine_->Set("faults", Json::array({{{"disk", 1}, {"unplug_on", "*.esd"}}}));
  const std::string disk0 = machine_->Path("disks/disk0.img");
  const std::string before = Fingerprint(disk0);
  ToolResult r = Road();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  ASSERT_FALSE(r.OutLines().empty()) << r.err;
  EXPECT_EQ(r.OutLines().back(), "view missing") << r.out;
  EXPECT_EQ(Fingerprint(disk0), before);
}

// A data partition with 1 MiB free cannot take the program: the build page's error view says the
// partition is full, and the build goes no further.
TEST_F(UsbRoad, AStickTooFullForTheProgramEndsOnTheErrorView) {
  Make();
  if (HasFatalFailure()) return;
  machine_->Set("faults", Json::array({{{"disk", 1}, {"partition", 2}, {"free", 1048576}}}));
  ToolResult r = Road();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  ASSERT_FALSE(r.OutLines().empty()) << r.err;
  EXPECT_EQ(r.OutLines().back(), "view error U盘主数据分区空间不足") << r.out;
  for (const std::string& line : r.OutLines()) EXPECT_EQ(line.find("build 拷贝网卡驱动中"), std::string::npos) << line;
  const std::string log = ReadBytes(machine_->Path(std::string(qx::test::kProgramHost) + "/logs/QXLog.log"));
  EXPECT_NE(log.find("拷贝主程序目录："), std::string::npos) << "the failed copy is logged";
}

}  // namespace
