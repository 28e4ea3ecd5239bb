#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "host_files.h"
#include "qx/process.h"
#include "tool_machine.h"

namespace {

namespace fs = std::filesystem;
using qx::test::Ran;
using qx::test::RunProgram;

const char kWimlib[] = "/usr/bin/wimlib-imagex";

class Images : public qx::test::ToolMachine {
 protected:
  void SetUp() override {
    ToolMachine::SetUp();
    std::string src = Path("src");
    fs::create_directories(src + "/Windows/System32");
    std::ofstream(src + "/Windows/keep.txt") << "keep";
    std::ofstream(src + "/Windows/change.txt") << "before";
    std::ofstream(src + "/Windows/System32/drop.txt") << "drop";
    ASSERT_EQ(RunProgram(kWimlib, {"capture", src, Path("drives/C/pe.wim"), "PE"}).exitCode, 0);
    fs::create_directories(Path("drives/C/mnt"));
  }

  std::string Listing() { return RunProgram(kWimlib, {"dir", Path("drives/C/pe.wim"), "1"}).out; }
  std::string Extract(const std::string& inside) {
    return RunProgram(kWimlib, {"extract", Path("drives/C/pe.wim"), "1", inside, "--to-stdout"}).out;
  }
  DWORD MountRecords() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\WIMMount\\Mounted Images", 0, KEY_READ, &key))
      return 0;
    DWORD count = 0;
    wchar_t name[256];
    for (DWORD length = 256; RegEnumKeyExW(key, count, name, &length, nullptr, nullptr, nullptr, nullptr) == 0;
         length = 256)
      ++count;
    RegCloseKey(key);
    return count;
  }
  // The figures a DISM progress reader takes from each piece: the five characters before the
  // first "%", without a leading "=".
  static std::vector<int> Figures(const std::string& out) {
    std::vector<int> figures;
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\r', start + 1);
      std::string piece = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
      size_t pct = piece.find('%');
      if (pct != std::string::npos && pct >= 5) {
        std::string five = piece.substr(pct - 5, 5);
        if (five[0] == '=') five = five.substr(1);
        figures.push_back(std::atoi(five.c_str()));
      }
      if (end == std::string::npos) break;
      start = end;
    }
    return figures;
  }
  static int Hundreds(const std::vector<int>& figures) {
    int n = 0;
    for (int f : figures) {
      EXPECT_GE(f, 0);
      EXPECT_LE(f, 100);
      n += f == 100;
    }
    return n;
  }
};

const char kMount[] = "dism /Mount-Image /ImageFile:\"C:\\pe.wim\" /Index:1 /MountDir:\"C:\\mnt\"";

TEST_F(Images, CommitWritesAddedChangedAndDeletedFiles) {
  Ran mount = Run(kMount);
  ASSERT_EQ(mount.exit, 0u) << mount.out;
  EXPECT_NE(mount.out.find("Mounting image\r\n"), std::string::npos);
  EXPECT_NE(mount.out.find("\r[==========================100.0%==========================]\r\n"
                           "The operation completed successfully.\r\n"),
            std::string::npos)
      << mount.out;
  EXPECT_EQ(Hundreds(Figures(mount.out)), 1);
  EXPECT_EQ(Slurp(Path("drives/C/mnt/Windows/keep.txt")), "keep");
  EXPECT_EQ(MountRecords(), 1u);

  std::ofstream(Path("drives/C/mnt/Windows/added.txt")) << "added";
  std::ofstream(Path("drives/C/mnt/Windows/change.txt"), std::ios::trunc) << "after";
  fs::remove_all(Path("drives/C/mnt/Windows/System32"));
  Ran commit = Run("dism /unmount-image /mountdir:C:\\mnt /commit");
  ASSERT_EQ(commit.exit, 0u) << commit.out;
  EXPECT_NE(commit.out.find("Saving image\r\n"), std::string::npos);
  EXPECT_NE(commit.out.find("Unmounting image\r\n"), std::string::npos);
  EXPECT_EQ(Hundreds(Figures(commit.out)), 2);
  EXPECT_EQ(Listing(), "/\n/Windows\n/Windows/added.txt\n/Windows/change.txt\n/Windows/keep.txt\n");
  EXPECT_EQ(Extract("/Windows/change.txt"), "after");
  EXPECT_EQ(Extract("/Windows/added.txt"), "added");
  EXPECT_TRUE(fs::is_directory(Path("drives/C/mnt")));
  EXPECT_TRUE(fs::is_empty(Path("drives/C/mnt")));
  EXPECT_EQ(MountRecords(), 0u);
}

TEST_F(Images, DiscardKeepsTheImage) {
  std::string before = Slurp(Path("drives/C/pe.wim"));
  ASSERT_EQ(Run(kMount).exit, 0u);
  std::ofstream(Path("drives/C/mnt/Windows/added.txt")) << "added";
  Ran discard = Run("dism /Unmount-Image /MountDir:\"C:\\mnt\" /Discard");
  EXPECT_EQ(discard.exit, 0u) << discard.out;
  EXPECT_EQ(Hundreds(Figures(discard.out)), 1);
  EXPECT_EQ(Slurp(Path("drives/C/pe.wim")), before);
  EXPECT_TRUE(fs::is_empty(Path("drives/C/mnt")));
  EXPECT_EQ(MountRecords(), 0u);
}

TEST_F(Images, Failures) {
  fs::create_directories(Path("drives/C/full"));
  std::ofstream(Path("drives/C/full/mine.txt")) << "mine";
  std::ofstream(Path("drives/C/bad.wim")) << "not an image";
  struct Row {
    std::string line;
    unsigned exit;
    std::string cause;
  } rows[] = {
      {"dism /Mount-Image /ImageFile:C:\\pe.wim /Index:1 /MountDir:C:\\full", 145, "The directory is not empty."},
      {"dism /Mount-Image /ImageFile:C:\\none.wim /Index:1 /MountDir:C:\\mnt", 2,
       "The system cannot find the file specified."},
      {"dism /Mount-Image /ImageFile:C:\\pe.wim /Index:1 /MountDir:C:\\nowhere", 2,
       "The system cannot find the file specified."},
      {"dism /Mount-Image /ImageFile:C:\\pe.wim /Index:5 /MountDir:C:\\mnt", 87, "The parameter is incorrect."},
      {"dism /Mount-Image /ImageFile:C:\\pe.wim /Index:1 /MountDir:C:\\mnt /Frob", 87, "The parameter is incorrect."},
      {"dism /Mount-Image /ImageFile:C:\\bad.wim /Index:1 /MountDir:C:\\mnt", 1, "Incorrect function."},
      {"dism /Unmount-Image /MountDir:C:\\full /Commit", 2, "The system cannot find the file specified."},
      {"dism /Unmount-Image /MountDir:C:\\full /Discard", 2, "The system cannot find the file specified."},
  };
  for (const Row& r : rows) {
    Ran ran = Run(r.line);
    EXPECT_EQ(ran.exit, r.exit) << r.line;
    EXPECT_NE(ran.out.find("\r\nError: " + std::to_string(r.exit) + "\r\n\r\n" + r.cause + "\r\n"), std::string::npos)
        << r.line << "\n"
        << ran.out;
  }
  // An unmount of a folder nobody mounted deletes nothing.
  EXPECT_EQ(Slurp(Path("drives/C/full/mine.txt")), "mine");
  EXPECT_TRUE(fs::is_empty(Path("drives/C/mnt")));
  EXPECT_EQ(MountRecords(), 0u);
}

TEST_F(Images, UnelevatedDismAsksForElevation) {
  Machine().Set("user.elevated", false);
  Ran ran = Run(kMount);
  EXPECT_EQ(ran.exit, 740u);
  EXPECT_NE(ran.out.find("Error: 740"), std::string::npos);
}

TEST_F(Images, ApplyAndPackages) {
  fs::create_directories(Path("drives/C/applied"));
  Ran apply = Run("dism /apply-image /imagefile:\"C:\\pe.wim\" /index:1 /applydir:C:\\applied");
  EXPECT_EQ(apply.exit, 0u) << apply.out;
  EXPECT_NE(apply.out.find("Applying image\r\n"), std::string::npos);
  EXPECT_EQ(Slurp(Path("drives/C/applied/Windows/keep.txt")), "keep");
  std::ofstream(Path("drives/C/kb.cab")) << "cab";
  EXPECT_EQ(Run("dism /Image:C:\\applied /Add-Package /PackagePath:\"C:\\kb.cab\"").exit, 0u);
  EXPECT_NE(Slurp(Path("out/packages.jsonl")).find("kb.cab"), std::string::npos);
  EXPECT_EQ(Run("dism /Image:C:\\applied /Add-Package /PackagePath:\"C:\\none.cab\"").exit, 2u);
}

TEST_F(Images, WimlibApplyShowsItsThreeStages) {
  fs::create_directories(Path("drives/C/out"));
  Ran ran = Run("\"C:\\Windows\\System32\\wimlib-imagex.exe\" apply \"C:\\pe.wim\" 1 \"C:\\out\"");
  EXPECT_EQ(ran.exit, 0u) << ran.out;
  size_t creating = ran.out.find("Creating files");
  size_t extracting = ran.out.find("Extracting file data", creating);
  size_t metadata = ran.out.find("Applying metadata to files", extracting);
  EXPECT_NE(creating, std::string::npos);
  EXPECT_NE(extracting, std::string::npos);
  EXPECT_NE(metadata, std::string::npos) << ran.out;
  EXPECT_EQ(Slurp(Path("drives/C/out/Windows/change.txt")), "before");
}

TEST_F(Images, SevenZipAddsTreesAndExtracts) {
  // The PE preparation's line: two trees added to the image root (-o is ignored by "a").
  fs::create_directories(Path("drives/C/stage/Program Files/QXPE"));
  std::ofstream(Path("drives/C/stage/Program Files/QXPE/identifier")) << "id";
  Ran add = Run("7z.exe a \"C:\\pe.wim\" -o\\ \"C:\\stage\\Program Files\"");
  EXPECT_EQ(add.exit, 0u) << add.out;
  EXPECT_NE(add.out.find("Everything is Ok"), std::string::npos);
  EXPECT_NE(Listing().find("/Program Files/QXPE/identifier\n"), std::string::npos) << Listing();

  // The USB maker's addition: the staging folder's content through a wildcard.
  fs::create_directories(Path("drives/C/stage2/Windows/System32"));
  std::ofstream(Path("drives/C/stage2/Windows/System32/pecmd.ini")) << "SET QxProductName=x";
  EXPECT_EQ(Run("7z.exe a \"C:\\pe.wim\" -o\\ \"C:\\stage2\\*\"").exit, 0u);
  EXPECT_EQ(Extract("/Windows/System32/pecmd.ini"), "SET QxProductName=x");

  // The USB maker's extraction, its paths in the quoted form with doubled backslashes.
  fs::create_directories(Path("src2"));
  std::string big(4 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 23);
  std::ofstream(Path("src2/big.bin")) << big;
  ASSERT_EQ(RunProgram("/usr/bin/7z", {"a", Path("drives/C/pkg.7z"), Path("src2/big.bin")}).exitCode, 0);
  Ran x = Run("7z.exe x \"C:\\\\pkg.7z\" -o\"C:\\\\unpacked\" -bsp1 -y");
  EXPECT_EQ(x.exit, 0u) << x.out;
  EXPECT_NE(x.out.find("%"), std::string::npos);
  EXPECT_NE(x.out.find("Everything is Ok"), std::string::npos);
  EXPECT_EQ(Slurp(Path("drives/C/unpacked/big.bin")), big);

  std::string damaged = Slurp(Path("drives/C/pkg.7z"));
  damaged.resize(damaged.size() / 2);
  std::ofstream(Path("drives/C/pkg.7z"), std::ios::trunc) << damaged;
  EXPECT_EQ(Run("7z.exe x \"C:\\pkg.7z\" -o\"C:\\again\" -y").exit, 2u);
}

// Unpacked into a folder of the build's below the program folder: the files land in the machine's
// own folder there, and the build (named to qxdev as a layer parent names it) stays as it was.
TEST_F(Images, SevenZipUnpacksIntoTheMachinesOwnProgramFolder) {
  fs::path build = Path("build");
  fs::create_directories(build / "docs");
  std::ofstream(build / "docs" / "readme.txt") << "readme";
  fs::create_directories(Path("src3"));
  std::ofstream(Path("src3/new.txt")) << "unpacked";
  ASSERT_EQ(RunProgram("/usr/bin/7z", {"a", Path("drives/C/docs.7z"), Path("src3/new.txt")}).exitCode, 0);
  const auto before = hostfs::TreeState(build);
  Ran x = Run("7z.exe x \"C:\\docs.7z\" -o\"C:\\Program Files\\QXReNewSystem\\bin\\docs\" -y", {},
              {std::string(qx::process::kBuildFolderVar) + "=" + build.string()});
  EXPECT_EQ(x.exit, 0u) << x.out;
  EXPECT_EQ(Slurp(Path("drives/C/Program Files/QXReNewSystem/bin/docs/new.txt")), "unpacked");
  EXPECT_EQ(hostfs::TreeState(build), before);
}

}  // namespace
