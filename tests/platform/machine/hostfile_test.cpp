#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qx/hostfile.h"
#include "qx/testing.h"

namespace fs = std::filesystem;

namespace {

// Names in the folder other than the ones given: temporaries a writer left behind.
std::vector<std::string> Others(const std::string& folder, const std::vector<std::string>& known) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
  }
  return out;
}

std::string Slurp(const std::string& path) {
  std::string text;
  EXPECT_TRUE(qx::hostfile::Read(path, &text)) << path;
  return text;
}

// A child that waits for the go byte, then replaces the file `rounds` times; exit 0 when every
// write was reported done.
pid_t StartWriter(int go, const std::string& path, const std::string& version, int rounds) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  char byte;
  if (::read(go, &byte, 1) != 1) ::_exit(2);
  std::string error;
  for (int i = 0; i < rounds; ++i)
    if (!qx::hostfile::WriteAtomic(path, version, 0644, &error)) ::_exit(1);
  ::_exit(0);
}

TEST(HostFile, TwoProcessesReplacingOneFileLeaveOneWholeVersionAtEveryRead) {
  qx::test::TempMachine machine;
  const std::string path = machine.Path("machine.json");
  // Sizes that are no multiple of each other, so a mix of the two shows in the length or bytes.
  const std::string a(70001, 'a'), b(50003, 'b');
  std::string error;
  ASSERT_TRUE(qx::hostfile::WriteAtomic(path, a, 0644, &error)) << error;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const int kRounds = 300;
  pid_t writers[] = {StartWriter(go[0], path, a, kRounds), StartWriter(go[0], path, b, kRounds)};
  ASSERT_EQ(::write(go[1], "gg", 2), 2);
  ::close(go[1]);
  ::close(go[0]);
  int reads = 0;
  bool running = true;
  while (running) {
    running = false;
    for (pid_t w : writers) running = running || ::waitpid(w, nullptr, WNOHANG) == 0;
    std::string seen = Slurp(path);
    ASSERT_TRUE(seen == a || seen == b) << "read " << reads << " saw " << seen.size() << " bytes";
    ++reads;
  }
  for (pid_t w : writers) {
    int status = 0;
    ::waitpid(w, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write was reported failed";
  }
  std::string last = Slurp(path);
  EXPECT_TRUE(last == a || last == b);
  for (const auto& name : Others(machine.Root(), {}))
    EXPECT_EQ(name.rfind("machine.json.", 0), std::string::npos) << "temporary left: " << name;
}

TEST(HostFile, AFailedReplaceIsReportedAndLeavesTheTargetAndNoTemporary) {
  qx::test::TempMachine machine;
  const std::string folder = machine.Path("writes");
  fs::create_directories(folder);
  struct Case {
    const char* what;
    std::string path;
    std::string left;  // the one name the folder holds afterwards, "" for none
  } cases[] = {
      // rename(2) refuses to put a file over a folder that holds something, even for root.
      {"the target is a folder with a file in it", folder + "/disks.json", "disks.json"},
      {"the folder is missing", folder + "/missing/disks.json", ""},
  };
  fs::create_directories(folder + "/disks.json");
  { std::ofstream(folder + "/disks.json/kept") << "old"; }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(qx::hostfile::WriteAtomic(c.path, "new", 0644, &error));
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_EQ(Slurp(folder + "/disks.json/kept"), "old");
    EXPECT_EQ(Others(folder, {"disks.json"}), std::vector<std::string>{});
  }
}

TEST(HostFile, TheFileGetsTheCallersModeWhateverTheUmask) {
  qx::test::TempMachine machine;
  struct Case {
    const char* what;
    mode_t mode, umask;
  } cases[] = {
      {"a private file under an open umask", 0600, 0},
      {"a shared file under a closed umask", 0644, 077},
      {"a file replaced with a narrower mode", 0600, 022},
  };
  const std::string path = machine.Path("wlan/home.xml");
  fs::create_directories(machine.Path("wlan"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mode_t old = ::umask(c.umask);
    std::string error;
    bool ok = qx::hostfile::WriteAtomic(path, c.what, c.mode, &error);
    ::umask(old);
    ASSERT_TRUE(ok) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
    EXPECT_EQ(Slurp(path), c.what);
  }
}

}  // namespace
