// The FAT driver against images that mkfs.fat made, checked from outside by fsck.fat and mtools.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qx/fatfs.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "md5sum.h"
#include "sizes.h"
#include "untouched.h"
#include "run_tool.h"

namespace fat = qx::fatfs;
using namespace qx::fatfs::code;

namespace {

using qx::test::kMiB;

const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"};

enum class Maker { kMkfs, kMformat };

// An image of `mib` MiB formatted by mkfs.fat (or mformat) with the given arguments, open
// read-write.
class Image {
 public:
  Image(const std::string& path, uint64_t mib, const std::vector<std::string>& format, Maker maker = Maker::kMkfs)
      : path_(path) {
    std::vector<std::string> args = format;
    if (maker == Maker::kMkfs) {
      args.insert(args.end(), {"-C", path, std::to_string(mib * 1024)});
    } else {
      auto sized = qx::test::RunProgram("/usr/bin/truncate", {"-s", std::to_string(mib) + "M", path});
      EXPECT_EQ(sized.exitCode, 0) << sized.err;
      args.insert(args.begin(), {"-i", path});
      args.push_back("::");
    }
    auto made = maker == Maker::kMkfs ? qx::test::RunProgram("/usr/sbin/mkfs.fat", args)
                                      : qx::test::RunProgram("/usr/bin/mformat", args, kMtoolsEnv);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    fd_ = ::open(path.c_str(), O_RDWR);
    range_ = std::make_unique<fat::FileRange>(fd_, 0, mib * kMiB);
  }
  ~Image() { ::close(fd_); }

  // A fresh view of the file system, as a new call would have.
  std::unique_ptr<fat::Volume> Open(uint32_t* error = nullptr) {
    std::unique_ptr<fat::Volume> v;
    uint32_t e = fat::Volume::Open(*range_, &v, Options());
    if (error)
      *error = e;
    else
      EXPECT_EQ(e, 0u);
    return v;
  }
  static fat::Options Options() {
    fat::Options o;
    o.now = [] { return fat::MakeStamp(2024, 5, 17, 13, 45, 31, 250); };
    return o;
  }

  // fsck.fat -n's verdict: empty when clean, else what it printed.
  std::string Fsck() const {
    auto r = qx::test::RunProgram("/usr/sbin/fsck.fat", {"-n", path_});
    return r.exitCode == 0 ? "" : r.out + r.err;
  }
  std::string Mdir(const std::string& folder) const {
    return qx::test::RunProgram("/usr/bin/mdir", {"-i", path_, "::" + folder}, kMtoolsEnv).out;
  }
  // The bytes of a file as mtype reads them; *ok false when mtools fails.
  std::string Mtype(const std::string& file, bool* ok = nullptr) const {
    auto r = qx::test::RunProgram("/usr/bin/mtype", {"-i", path_, "::" + file}, kMtoolsEnv);
    if (ok) *ok = r.exitCode == 0;
    return r.out;
  }
  void Mcopy(const std::string& host, const std::string& file) const {
    auto r = qx::test::RunProgram("/usr/bin/mcopy", {"-i", path_, host, "::" + file}, kMtoolsEnv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  std::string Md5() const { return qx::test::Md5sum(path_); }
  void Patch(uint64_t offset, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
  }
  std::vector<uint8_t> Bytes(uint64_t offset, size_t n) const {
    std::vector<uint8_t> b(n);
    EXPECT_EQ(::pread(fd_, b.data(), n, static_cast<off_t>(offset)), static_cast<ssize_t>(n));
    return b;
  }
  const std::string& Path() const { return path_; }
  fat::FileRange& Range() { return *range_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::unique_ptr<fat::FileRange> range_;
};

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 7 + i / 251) & 0xFF);
  return s;
}

std::string ReadAll(fat::Volume& v, const std::wstring& path) {
  fat::Info info;
  EXPECT_EQ(v.Stat(path, &info), 0u);
  std::string data(info.size, '\0');
  size_t got = 0;
  EXPECT_EQ(v.Read(path, 0, data.data(), data.size(), &got), 0u);
  EXPECT_EQ(got, data.size());
  return data;
}

void Put(fat::Volume& v, const std::wstring& path, const std::string& data) {
  ASSERT_EQ(v.MakeFile(path), 0u);
  ASSERT_EQ(v.Write(path, 0, data.data(), data.size()), 0u);
}

struct Format {
  const char* what;
  uint64_t mib;
  std::vector<std::string> mkfs;
  int type;
};

const Format kFormats[] = {
    {"FAT12", 4, {"-F", "12"}, 12},
    {"FAT16", 16, {"-F", "16"}, 16},
    {"FAT32, 512-byte sectors", 33, {"-F", "32", "-s", "1"}, 32},
    {"FAT32, 4,096-byte sectors", 260, {"-F", "32", "-S", "4096", "-s", "1"}, 32},
};

TEST(FatVolume, FilesAndFoldersMadeHereReadTheSameThroughMtoolsAndFsckFindsNoFault) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.what);
    qx::test::TempMachine machine;
    Image image(machine.Path("v.img"), f.mib, f.mkfs);
    auto v = image.Open();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Type(), f.type);
    const uint32_t cluster = v->ClusterBytes();
    ASSERT_EQ(v->MakeFolder(L"boot"), 0u);
    ASSERT_EQ(v->MakeFolder(L"boot\\Fonts and more"), 0u);
    ASSERT_EQ(v->MakeFolder(L"数据"), 0u);
    struct File {
      std::wstring path;
      std::string mtools;
      size_t size;
    };
    const File files[] = {
        {L"empty.txt", "/empty.txt", 0},
        {L"boot\\BCD", "/boot/BCD", 1},
        {L"boot\\boot.sdi", "/boot/boot.sdi", cluster},
        {L"boot\\Fonts and more\\A rather long font name.ttf", "/boot/Fonts and more/A rather long font name.ttf",
         cluster + 1},
        {L"数据\\r.bin", "/数据/r.bin", 100000},
    };
    for (const File& file : files) Put(*v, file.path, Pattern(file.size, static_cast<int>(file.size)));
    // A second view reads what the first wrote; mtools too.
    auto again = image.Open();
    for (const File& file : files) {
      SCOPED_TRACE(file.mtools);
      std::string expected = Pattern(file.size, static_cast<int>(file.size));
      EXPECT_EQ(ReadAll(*again, file.path), expected);
      EXPECT_EQ(image.Mtype(file.mtools), expected);
    }
    EXPECT_EQ(image.Fsck(), "");
    // Many entries make a folder grow past its first cluster.
    for (int i = 0; i < 3 * static_cast<int>(cluster / 32); ++i)
      ASSERT_EQ(v->MakeFile(L"boot\\entry number " + std::to_wstring(i) + L".txt"), 0u) << i;
    std::vector<fat::Info> listed;
    ASSERT_EQ(image.Open()->List(L"boot", &listed), 0u);
    EXPECT_EQ(listed.size(), 3 * (cluster / 32) + 3);
    EXPECT_NE(image.Mdir("/boot").find("entry number 40.txt"), std::string::npos);
    EXPECT_EQ(image.Fsck(), "");
  }
}

TEST(FatVolume, WritesGrowCutAndFillGapsWithZerosAndDeletingFreesTheClusters) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.what);
    qx::test::TempMachine machine;
    Image image(machine.Path("v.img"), f.mib, f.mkfs);
    auto v = image.Open();
    ASSERT_TRUE(v);
    uint64_t freeBefore = 0, total = 0, freeNow = 0;
    ASSERT_EQ(v->Space(&freeBefore, &total), 0u);
    const size_t c = v->ClusterBytes();
    std::string expected = Pattern(c / 2, 1);
    Put(*v, L"grow.bin", expected);
    // Past the end: the gap reads as zeros.
    std::string tail = Pattern(3 * c, 2);
    ASSERT_EQ(v->Write(L"grow.bin", 2 * c + 7, tail.data(), tail.size()), 0u);
    expected += std::string(2 * c + 7 - expected.size(), '\0') + tail;
    // Over the middle, without growing.
    std::string middle = Pattern(c, 3);
    ASSERT_EQ(v->Write(L"grow.bin", c - 5, middle.data(), middle.size()), 0u);
    expected.replace(c - 5, middle.size(), middle);
    EXPECT_EQ(ReadAll(*image.Open(), L"grow.bin"), expected);
    EXPECT_EQ(image.Mtype("/grow.bin"), expected);
    ASSERT_EQ(v->SetSize(L"grow.bin", c + 3), 0u);
    expected.resize(c + 3);
    EXPECT_EQ(image.Mtype("/grow.bin"), expected);
    EXPECT_EQ(image.Fsck(), "");
    ASSERT_EQ(v->Space(&freeNow, &total), 0u);
    EXPECT_EQ(freeNow, freeBefore - 2 * c);
    ASSERT_EQ(v->RemoveFile(L"GROW.BIN"), 0u);
    ASSERT_EQ(image.Open()->Space(&freeNow, &total), 0u);
    EXPECT_EQ(freeNow, freeBefore) << "the fresh view counts the table, FSInfo agrees";
    bool ok = true;
    image.Mtype("/grow.bin", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(image.Fsck(), "");
  }
}

TEST(FatVolume, CallsGiveWindowsErrors) {
  qx::test::TempMachine machine;
  Image image(machine.Path("v.img"), 16, {"-F", "16"});
  auto v = image.Open();
  ASSERT_TRUE(v);
  ASSERT_EQ(v->MakeFolder(L"dir"), 0u);
  Put(*v, L"dir\\file.txt", "abc");
  ASSERT_EQ(v->MakeFile(L"ro.txt", fat::kReadOnly), 0u);
  size_t got = 0;
  char buffer[4];
  struct Case {
    const char* what;
    uint32_t result;
    uint32_t expected;
  };
  const Case cases[] = {
      {"a missing file", v->Read(L"dir\\none.txt", 0, buffer, 4, &got), kFileNotFound},
      {"a missing folder on the way", v->Read(L"none\\file.txt", 0, buffer, 4, &got), kPathNotFound},
      {"a file on the way", v->MakeFile(L"dir\\file.txt\\x"), kPathNotFound},
      {"a file that exists", v->MakeFile(L"DIR\\FILE.TXT"), kFileExists},
      {"a folder that exists", v->MakeFolder(L"Dir"), kAlreadyExists},
      {"a bad character", v->MakeFile(L"dir\\a?b"), kInvalidName},
      {"a trailing dot", v->MakeFolder(L"dot."), kInvalidName},
      {"a name of 256 characters", v->MakeFile(std::wstring(256, L'n')), kFilenameTooLong},
      {"removing a folder with a file", v->RemoveFolder(L"dir"), kDirNotEmpty},
      {"removing a file as a folder", v->RemoveFolder(L"dir\\file.txt"), kDirectory},
      {"removing a folder as a file", v->RemoveFile(L"dir"), kAccessDenied},
      {"removing a read-only file", v->RemoveFile(L"ro.txt"), kAccessDenied},
      {"writing a read-only file", v->Write(L"ro.txt", 0, "x", 1), kAccessDenied},
      {"reading a folder", v->Read(L"dir", 0, buffer, 4, &got), kAccessDenied},
      {"moving onto another name", v->Move(L"ro.txt", L"dir\\FILE.txt"), kAlreadyExists},
      {"moving a folder into itself", v->Move(L"dir", L"dir\\inner"), kSharingViolation},
      {"a write past 4 GiB - 1", v->Write(L"dir\\file.txt", 0xFFFFFFFFull, "x", 1), kFileTooLarge},
      {"a size past 4 GiB - 1", v->SetSize(L"dir\\file.txt", 0x100000000ull), kFileTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, c.expected);
  }
  EXPECT_EQ(ReadAll(*v, L"dir\\file.txt"), "abc");
  EXPECT_EQ(image.Fsck(), "");
}

TEST(FatVolume, MovesRenameInPlaceAndAcrossFoldersAndFixTheParentLink) {
  qx::test::TempMachine machine;
  Image image(machine.Path("v.img"), 33, {"-F", "32", "-s", "1"});
  auto v = image.Open();
  ASSERT_TRUE(v);
  ASSERT_EQ(v->MakeFolder(L"a"), 0u);
  ASSERT_EQ(v->MakeFolder(L"a\\sub"), 0u);
  ASSERT_EQ(v->MakeFolder(L"b"), 0u);
  Put(*v, L"a\\sub\\x.txt", "x");
  ASSERT_EQ(v->Move(L"a\\sub\\x.txt", L"a\\sub\\A much longer name.txt"), 0u);
  ASSERT_EQ(v->Move(L"a\\sub\\a much longer name.txt", L"a\\sub\\A MUCH longer name.txt"), 0u);
  ASSERT_EQ(v->Move(L"a\\sub", L"b\\moved"), 0u);
  EXPECT_EQ(image.Mtype("/b/moved/A MUCH longer name.txt"), "x");
  EXPECT_NE(image.Mdir("/b/moved").find("A MUCH longer name.txt"), std::string::npos);
  ASSERT_EQ(v->RemoveFolder(L"a"), 0u);
  EXPECT_EQ(image.Fsck(), "");
}

TEST(FatVolume, ShortNamesAreMadeAsWindowsMakesThemAndMdirShowsBoth) {
  qx::test::TempMachine machine;
  Image image(machine.Path("v.img"), 16, {"-F", "16"});
  auto v = image.Open();
  ASSERT_TRUE(v);
  struct Case {
    std::wstring name;
    std::string shortName;  // as the driver lists it
    std::string mdir;       // what mdir's line for it starts with
  };
  const Case cases[] = {
      {L"README.TXT", "README.TXT", "README   TXT"},
      {L"readme2.txt", "README2.TXT", "readme2  txt"},
      {L"ReadMe3.txt", "README3.TXT", "README3  TXT"},
      {L"Long file name.txt", "LONGFI~1.TXT", "LONGFI~1 TXT"},
      {L"Long file name too.txt", "LONGFI~2.TXT", "LONGFI~2 TXT"},
      {L"archive.tar.gz", "ARCHIV~1.GZ", "ARCHIV~1 GZ"},
      {L"a+b.txt", "A_B~1.TXT", "A_B~1    TXT"},
      {L".config", "CONFIG~1", "CONFIG~1"},
      {L"数据 long name.txt", "__LONG~1.TXT", "__LONG~1 TXT"},
      // A basis of one or two characters takes a hash of the long name at once, and the fifth
      // name of one basis its first two characters and that hash (aliases Windows gave them).
      {L"a.txt3", "AEE90~1.TXT", "AEE90~1  TXT"},
      {L"a.txt7", "AB720~1.TXT", "AB720~1  TXT"},
      {L"test file 1.txt", "TESTFI~1.TXT", "TESTFI~1 TXT"},
      {L"test file 2.txt", "TESTFI~2.TXT", "TESTFI~2 TXT"},
      {L"test file 3.txt", "TESTFI~3.TXT", "TESTFI~3 TXT"},
      {L"test file 4.txt", "TESTFI~4.TXT", "TESTFI~4 TXT"},
      {L"test file.txt", "TEB00D~1.TXT", "TEB00D~1 TXT"},
  };
  for (const Case& c : cases) ASSERT_EQ(v->MakeFile(c.name), 0u);
  std::vector<fat::Info> listed;
  ASSERT_EQ(v->List(L"", &listed), 0u);
  ASSERT_EQ(listed.size(), std::size(cases));
  const std::string mdir = image.Mdir("/");
  for (size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(qx::utf8::Encode(cases[i].name));
    EXPECT_EQ(listed[i].name, cases[i].name);
    EXPECT_EQ(listed[i].shortName, cases[i].shortName);
    EXPECT_NE(mdir.find("\n" + cases[i].mdir), std::string::npos) << mdir;
    fat::Info info;
    EXPECT_EQ(v->Stat(qx::utf8::Decode(cases[i].shortName), &info), 0u) << "found by its short name";
  }
  EXPECT_EQ(image.Fsck(), "");
}

TEST(FatVolume, FilesMtoolsWroteReadTheSameHere) {
  qx::test::TempMachine machine;
  Image image(machine.Path("v.img"), 33, {"-F", "32", "-s", "1"});
  const std::string data = Pattern(70000, 9), host = machine.Path("in.bin");
  std::ofstream(host, std::ios::binary) << data;
  auto md = qx::test::RunProgram("/usr/bin/mmd", {"-i", image.Path(), "::/中文目录"}, kMtoolsEnv);
  ASSERT_EQ(md.exitCode, 0) << md.err;
  image.Mcopy(host, "/中文目录/很长的中文文件名字.bin");
  auto v = image.Open();
  ASSERT_TRUE(v);
  EXPECT_EQ(ReadAll(*v, L"中文目录\\很长的中文文件名字.bin"), data);
  fat::Info info;
  ASSERT_EQ(v->Stat(L"中文目录\\很长的中文文件名字.BIN", &info), 0u);
  EXPECT_EQ(info.attributes & fat::kArchive, fat::kArchive);
}

TEST(FatVolume, TimesComeFromTheGivenClockInTwoSecondSteps) {
  qx::test::TempMachine machine;
  Image image(machine.Path("v.img"), 16, {"-F", "16"});
  auto v = image.Open();
  ASSERT_TRUE(v);
  Put(*v, L"t.txt", "t");
  fat::Info info;
  ASSERT_EQ(v->Stat(L"t.txt", &info), 0u);
  const fat::Stamp now = Image::Options().now();
  EXPECT_EQ(info.written.date, now.date);
  EXPECT_EQ(info.written.time, now.time);
  EXPECT_EQ(info.created.hundredths, 125);  // 31.25 s: one odd second and 25 hundredths
  EXPECT_NE(image.Mdir("/").find("2024-05-17  13:45"), std::string::npos);
  const fat::Stamp old = fat::MakeStamp(2001, 2, 3, 4, 5, 6);
  ASSERT_EQ(v->SetTimes(L"t.txt", nullptr, nullptr, &old), 0u);
  EXPECT_NE(image.Mdir("/").find("2001-02-03   4:05"), std::string::npos) << image.Mdir("/");
}

TEST(FatVolume, AFullVolumeRefusesWhatDoesNotFitAndAFullFixedRootRefusesNewNames) {
  qx::test::TempMachine machine;
  Image image(machine.Path("v.img"), 4, {"-F", "12", "-r", "16"});
  auto v = image.Open();
  ASSERT_TRUE(v);
  uint64_t freeBytes = 0, total = 0;
  ASSERT_EQ(v->Space(&freeBytes, &total), 0u);
  ASSERT_EQ(v->MakeFile(L"big.bin"), 0u);
  const std::string big(freeBytes + 1, 'b');
  const std::string before = image.Md5();
  EXPECT_EQ(v->Write(L"big.bin", 0, big.data(), big.size()), kDiskFull);
  EXPECT_EQ(image.Md5(), before) << "nothing written";
  EXPECT_EQ(v->Write(L"big.bin", 0, big.data(), freeBytes), 0u) << "what fits is written";
  EXPECT_EQ(v->MakeFolder(L"no room"), kDiskFull);
  for (int i = 1; i < 16; ++i) ASSERT_EQ(v->MakeFile(L"F" + std::to_wstring(i)), 0u) << i;
  EXPECT_EQ(v->MakeFile(L"F16"), kCannotMake);
  EXPECT_EQ(image.Fsck(), "");
}

// The label entry is written beside the files, replaced, and freed; mlabel reads it back. fsck.fat
// is asked only once it is gone: it faults a root label that the boot sector's field does not
// repeat, and any label byte above 0x7F, though Windows leaves both so.
TEST(FatVolume, TheRootLabelEntryIsWrittenReplacedAndRemoved) {
  struct Case {
    const char* what;
    std::vector<std::string> mkfs;
  } cases[] = {{"FAT16 fixed root", {"-F", "16"}}, {"FAT32 root chain", {"-F", "32"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine;
    Image image(machine.Path("v.img"), 64, c.mkfs);
    Put(*image.Open(), L"keep.txt", Pattern(100, 1));
    const uint8_t first[11] = {'F', 'I', 'R', 'S', 'T', ' ', ' ', ' ', ' ', ' ', ' '};
    const uint8_t second[11] = {0xC7, 0xE0, 'P', 'E', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    auto label = [&] {
      return qx::test::RunProgram("/usr/bin/mlabel", {"-i", image.Path(), "-s", "::"}, kMtoolsEnv).out;
    };
    ASSERT_EQ(fat::SetRootLabel(image.Range(), first), 0u);
    EXPECT_NE(label().find("FIRST"), std::string::npos) << label();
    ASSERT_EQ(fat::SetRootLabel(image.Range(), second), 0u);
    EXPECT_NE(image.Mdir("/").find("keep"), std::string::npos);
    size_t labels = 0;
    std::vector<uint8_t> all = image.Bytes(0, 64 * kMiB);
    for (size_t i = 0; i + 11 < all.size(); i += 32)
      labels += std::memcmp(&all[i], second, 11) == 0 && all[i + 11] == 8;
    EXPECT_EQ(labels, 1u) << "replaced in place";
    ASSERT_EQ(fat::SetRootLabel(image.Range(), nullptr), 0u);
    EXPECT_EQ(label().find("PE"), std::string::npos) << label();
    EXPECT_EQ(image.Fsck(), "");
  }
}

TEST(FatVolume, AFullFixedRootHasNoRoomForALabel) {
  qx::test::TempMachine machine;
  Image image(machine.Path("v.img"), 4, {"-F", "12", "-r", "16"});
  auto v = image.Open();
  for (int i = 0; i < 16; ++i) ASSERT_EQ(v->MakeFile(L"F" + std::to_wstring(i)), 0u) << i;
  const uint8_t name[11] = {'L', 'A', 'B', 'E', 'L', ' ', ' ', ' ', ' ', ' ', ' '};
  EXPECT_EQ(fat::SetRootLabel(image.Range(), name), kDiskFull);
}

// A FAT16 image with one file of three clusters; where its table and entry lie.
struct Damaged {
  qx::test::TempMachine machine;
  Image image{machine.Path("v.img"), 16, {"-F", "16", "-s", "1"}};
  uint64_t fat = 0, root = 0;
  Damaged() {
    std::vector<uint8_t> b = image.Bytes(0, 512);
    fat = static_cast<uint64_t>(b[14] | b[15] << 8) * 512;
    uint64_t fatSectors = b[22] | b[23] << 8;
    root = fat + b[16] * fatSectors * 512;
    auto v = image.Open();
    Put(*v, L"file.bin", Pattern(1500, 4));
    EXPECT_EQ(image.Fsck(), "");
  }
};

TEST(FatVolume, DamagedFileSystemsFailTheCallQuicklyAndNothingIsWritten) {
  enum Where { kBoot, kTable, kEntry };
  struct Case {
    const char* what;
    Where where;
    uint64_t at;
    std::vector<uint8_t> bytes;
    uint32_t open;  // what opening the volume gives
  };
  const Case cases[] = {
      {"a chain that loops", kTable, 4 * 2, {3, 0}, 0},
      {"a chain to a cluster past the end", kTable, 3 * 2, {0xF0, 0xEF}, 0},
      {"an entry that starts past the end", kEntry, 26, {0xF0, 0xEF}, 0},
      {"a size longer than the chain", kEntry, 28, {0, 0, 1, 0}, 0},
      {"a volume larger than its bytes", kBoot, 19, {0xFF, 0xFF}, kFileCorrupt},
      {"a table too small for the clusters", kBoot, 22, {1, 0}, kFileCorrupt},
      {"no boot signature", kBoot, 510, {0, 0}, kUnrecognizedVolume},
      {"a sector size of zero", kBoot, 11, {0, 0}, kUnrecognizedVolume},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Damaged d;
    d.image.Patch((c.where == kTable ? d.fat : c.where == kEntry ? d.root : 0) + c.at, c.bytes);
    const std::string before = d.image.Md5();
    uint32_t opened = qx::test::kUntouched;
    auto v = d.image.Open(&opened);
    ASSERT_EQ(opened, c.open);
    if (opened == 0) {
      char buffer[2000];
      size_t got = 0;
      EXPECT_EQ(v->Read(L"file.bin", 0, buffer, sizeof buffer, &got), kFileCorrupt);
      EXPECT_EQ(v->Write(L"file.bin", 1400, "more", 4), kFileCorrupt);
      EXPECT_EQ(v->Write(L"file.bin", 5000, "more", 4), kFileCorrupt);
      EXPECT_EQ(v->SetSize(L"file.bin", 0), kFileCorrupt);
      EXPECT_EQ(v->RemoveFile(L"file.bin"), kFileCorrupt);
    }
    EXPECT_EQ(d.image.Md5(), before);
  }
}

// The first cluster number past the end is where the range check ends. The volume is made one
// sector shorter than its image, so that cluster's bytes and its table entry exist: only the check
// stops the call.
TEST(FatVolume, AChainToTheFirstClusterPastTheEndFailsTheCall) {
  Damaged d;
  const std::vector<uint8_t> boot = d.image.Bytes(0, 512);
  const uint32_t sectors = boot[19] | boot[20] << 8, fatBytes = (boot[22] | boot[23] << 8) * 512u;
  ASSERT_NE(sectors, 0u);
  d.image.Patch(19, {static_cast<uint8_t>(sectors - 1), static_cast<uint8_t>((sectors - 1) >> 8)});
  uint64_t freeBytes = 0, totalBytes = 0;
  ASSERT_EQ(d.image.Open()->Space(&freeBytes, &totalBytes), 0u);
  const uint32_t past = static_cast<uint32_t>(totalBytes / 512) + 2;
  ASSERT_LE((past + 1) * 2, fatBytes);
  // file.bin's chain is 2, 3, 4: its second cluster leads past the end, where the chain stops.
  d.image.Patch(d.fat + 3 * 2, {static_cast<uint8_t>(past), static_cast<uint8_t>(past >> 8)});
  d.image.Patch(d.fat + past * 2, {0xFF, 0xFF});
  const std::string before = d.image.Md5();
  auto v = d.image.Open();
  ASSERT_TRUE(v);
  char buffer[2000];
  size_t got = 0;
  EXPECT_EQ(v->Read(L"file.bin", 0, buffer, sizeof buffer, &got), kFileCorrupt);
  EXPECT_EQ(v->Write(L"file.bin", 0, "over", 4), kFileCorrupt);
  EXPECT_EQ(v->Write(L"file.bin", 1400, "over", 4), kFileCorrupt);
  EXPECT_EQ(d.image.Md5(), before);
}

// Cross-linked chains on an image that mtools made: A.BIN and B.BIN, copied one after the other,
// three clusters each, with A.BIN's chain patched into B.BIN's in every table copy. Cutting,
// writing or deleting A.BIN would free or overwrite B.BIN's clusters, so each call on it fails and
// the image stays as fsck.fat found it.
TEST(FatVolume, ACrossLinkedChainFailsEachCallOnItAndChangesNothing) {
  struct Format {
    const char* what;
    uint64_t mib;
    std::vector<std::string> mformat;
  };
  const Format formats[] = {
      {"FAT16", 16, {"-T", "32768", "-h", "64", "-s", "32", "-c", "1"}},
      {"FAT32", 33, {"-F", "-T", "67584", "-h", "64", "-s", "32", "-c", "1"}},
  };
  struct Case {
    const char* what;
    uint32_t from, to;  // A.BIN's cluster at index `from` leads to B.BIN's at index `to`
    uint32_t size;      // A.BIN's size patched to this, 0: as it was
    const char* fsck;   // what fsck.fat -n says about it
  };
  const Case cases[] = {
      {"A.BIN's chain runs on into the middle of B.BIN's", 2, 1, 0, "cluster chain length is > 1536 bytes"},
      {"A.BIN's chain runs on into B.BIN's", 2, 0, 0, "cluster chain length is > 1536 bytes"},
      {"A.BIN's chain takes in B.BIN's, its size to match", 1, 0, 2500, "share clusters"},
  };
  for (const Format& f : formats)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.what) + ": " + c.what);
      qx::test::TempMachine machine;
      Image image(machine.Path("v.img"), f.mib, f.mformat, Maker::kMformat);
      const std::string a = Pattern(1500, 1), b = Pattern(1200, 2);
      std::ofstream(machine.Path("a"), std::ios::binary) << a;
      std::ofstream(machine.Path("b"), std::ios::binary) << b;
      image.Mcopy(machine.Path("a"), "/A.BIN");
      image.Mcopy(machine.Path("b"), "/B.BIN");
      ASSERT_EQ(image.Fsck(), "");
      const std::vector<uint8_t> boot = image.Bytes(0, 512);
      const uint32_t sector = boot[11] | boot[12] << 8, fats = boot[16];
      const uint32_t rootSlots = boot[17] | boot[18] << 8, width = rootSlots ? 2 : 4;
      const uint64_t fat = static_cast<uint64_t>(boot[14] | boot[15] << 8) * sector;
      const uint64_t fatBytes =
          static_cast<uint64_t>(rootSlots ? boot[22] | boot[23] << 8 : boot[36] | boot[37] << 8 | boot[38] << 16) *
          sector;
      const uint64_t data = fat + fats * fatBytes + rootSlots * 32ull;
      const uint32_t clusterBytes = boot[13] * sector;
      const uint32_t rootCluster = boot[44] | boot[45] << 8;
      const uint64_t root = rootSlots ? fat + fats * fatBytes : data + (rootCluster - 2ull) * clusterBytes;
      const std::vector<uint8_t> slots = image.Bytes(root, 4 * 32);
      uint32_t first[2] = {};
      uint64_t aSlot = 0;
      for (size_t i = 0; i < 4; ++i) {
        const uint8_t* s = &slots[i * 32];
        for (int file = 0; file < 2; ++file)
          if (std::memcmp(s, file == 0 ? "A       BIN" : "B       BIN", 11) == 0) {
            first[file] = (s[26] | s[27] << 8) | static_cast<uint32_t>(s[20] | s[21] << 8) << 16;
            if (file == 0) aSlot = root + i * 32;
          }
      }
      ASSERT_NE(first[0], 0u);
      ASSERT_EQ(first[1], first[0] + 3) << "mcopy placed them one after the other";
      const uint32_t to = first[1] + c.to;
      std::vector<uint8_t> link = {static_cast<uint8_t>(to), static_cast<uint8_t>(to >> 8), 0, 0};
      link.resize(width);
      for (uint32_t copy = 0; copy < fats; ++copy)
        image.Patch(fat + copy * fatBytes + (first[0] + c.from) * width, link);
      if (c.size) image.Patch(aSlot + 28, {static_cast<uint8_t>(c.size), static_cast<uint8_t>(c.size >> 8), 0, 0});
      const std::string verdict = image.Fsck(), before = image.Md5();
      ASSERT_NE(verdict.find(c.fsck), std::string::npos) << verdict;

      auto v = image.Open();
      ASSERT_TRUE(v);
      char buffer[3000];
      size_t got = 0;
      EXPECT_EQ(v->Read(L"A.BIN", 0, buffer, sizeof buffer, &got), kFileCorrupt);
      EXPECT_EQ(v->SetSize(L"A.BIN", 0), kFileCorrupt);
      EXPECT_EQ(v->Write(L"A.BIN", 0, "smaller", 7), kFileCorrupt);
      EXPECT_EQ(v->Write(L"A.BIN", 4000, "longer", 6), kFileCorrupt);
      EXPECT_EQ(v->RemoveFile(L"A.BIN"), kFileCorrupt);
      EXPECT_EQ(ReadAll(*v, L"B.BIN"), b);
      EXPECT_EQ(image.Md5(), before);
      EXPECT_EQ(image.Fsck(), verdict);
    }
}

TEST(FatVolume, OtherFileSystemsAreNotRecognized) {
  qx::test::TempMachine machine;
  const std::string path = machine.Path("ntfs.img");
  ASSERT_EQ(qx::test::RunProgram("/usr/bin/truncate", {"-s", "8M", path}).exitCode, 0);
  auto made = qx::test::RunProgram("/usr/sbin/mkntfs", {"-F", "-q", "-f", path});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  int fd = ::open(path.c_str(), O_RDWR);
  fat::FileRange range(fd, 0, 8 * kMiB);
  std::unique_ptr<fat::Volume> v;
  EXPECT_EQ(fat::Volume::Open(range, &v), kUnrecognizedVolume);
  ::close(fd);
}

}  // namespace
