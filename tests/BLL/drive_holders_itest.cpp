// The processes holding a disk or a path: real processes (a Linux sleep, a Windows child) named
// as fuser names them, listed holders of the machine, and holders that appear mid-operation.
#include "drive/holders.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "disk_support.h"
#include "drive/lookup.h"
#include "file_holder.h"
#include "manual_clock.h"
#include "md5sum.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "run_tool.h"
#include "sizes.h"

extern char** environ;

using namespace disktest;

namespace {

using qx::test::kMiB;
constexpr DWORD kRead = 1, kWrite = 2, kExecute = 4;

uint32_t Stick(char letter) { return PartitionedDisk(64 * kMiB, {{kMiB, 8 * kMiB, 0x0C}}, letter); }

// `sleep 600` reading the file on its standard input, ended and reaped with the object.
class Sleeper {
 public:
  explicit Sleeper(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, path.c_str(), O_RDONLY, 0);
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
    EXPECT_EQ(posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Sleeper() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  uint32_t Pid() const { return static_cast<uint32_t>(pid_); }

 private:
  pid_t pid_ = 0;
};

// The holders as "pid access text" lines.
std::vector<std::string> Lines(const std::vector<DeviceHolderInfo>& holders) {
  std::vector<std::string> out;
  for (const auto& h : holders)
    out.push_back(std::to_string(h.ProcessId) + " " + std::to_string(h.Access) + " " + h.Text);
  return out;
}

std::string Line(uint32_t pid, DWORD access, const std::string& text) {
  return std::to_string(pid) + " " + std::to_string(access) + " " + text;
}

void Hold(uint32_t n, qx::disks::Holder h) {
  ChangeDisk(n, [&](qx::disks::Disk& d) { d.holders.push_back(h); });
}

qx::disks::Holder ListedHolder(uint32_t pid, const std::string& volume, uint32_t access, const std::string& file = "") {
  qx::disks::Holder h(pid, "p" + std::to_string(pid) + ".exe", volume);
  h.access = access;
  h.file = file;
  return h;
}

// fuser's pids of a host file, as it prints them.
std::string Fuser(const std::string& path) { return qx::test::RunProgram("/usr/bin/fuser", {path}).out; }

TEST(DeviceHolders, ASleepOnTheImageAndAWindowsChildOnAFileOfCAreTheOnesFuserNames) {
  qx::test::TempMachine machine;
  uint32_t n = Stick('E');
  Sleeper sleeper(ImagePath(n));
  qx::test::Holder child(L"C:\\held.txt", L"rw", L"rw");
  ASSERT_EQ(child.Reply(), "held");
  // posix_spawn returns once the sleep runs, its input already open.
  EXPECT_NE(Fuser(ImagePath(n)).find(std::to_string(sleeper.Pid())), std::string::npos);
  EXPECT_EQ(Lines(FindProcessesUsingDevice(0x80 + n)),
            std::vector<std::string>{Line(sleeper.Pid(), kRead, "sleep 600")});
  EXPECT_NE(Fuser(machine.Path("drives/C/held.txt")).find(std::to_string(child.Pid())), std::string::npos);
  EXPECT_EQ(Lines(FindProcessesUsingPath("C:\\held.txt")),
            std::vector<std::string>{
                Line(child.Pid(), kRead | kWrite | kExecute, "qx-testchild --hold \"C:\\held.txt\" rw rw")});
  EXPECT_EQ(Lines(FindProcessesUsingPath("C:\\other.txt")), std::vector<std::string>{});
}

TEST(DeviceHolders, EachProcessIsListedOnceWithTheAccessOfAllItsMatchingHandles) {
  qx::test::TempMachine machine;
  uint32_t n = Stick('E');
  std::string guid = Disks().Find(n)->volumes.at(0).guid;
  for (auto h : {ListedHolder(5001, guid, 0x1), ListedHolder(5001, guid, 0x20), ListedHolder(5002, guid, 0x4),
                 ListedHolder(5003, "", 0x5), ListedHolder(5004, guid, 0x120116)})
    Hold(n, h);
  EXPECT_EQ(Lines(FindProcessesUsingDevice(0x80 + n)),
            (std::vector<std::string>{Line(5001, kRead | kExecute, "p5001.exe"),  // 0x20 counts as execute
                                      Line(5003, kRead | kExecute, "p5003.exe"),  // 0x4 kept beside a match
                                      Line(5004, kWrite | kExecute, "p5004.exe")}));
}

TEST(DeviceHolders, ADeniedProcessCostsOneOpenHoweverManyHandlesItHas) {
  qx::test::TempMachine machine;
  uint32_t n = Stick('E');
  auto denied = ListedHolder(5101, "", 0x1);
  denied.denied = true;
  for (int i = 0; i < 3; ++i) Hold(n, denied);
  Hold(n, ListedHolder(5102, "", 0x1));
  EXPECT_EQ(Lines(FindProcessesUsingDevice(0x80 + n)), std::vector<std::string>{Line(5102, kRead, "p5102.exe")});
  // With the second open refused, the one after the denied process is the one missed.
  qx::faults::Add({{"call", "NtOpenProcess"}, {"nth", 2}, {"error", static_cast<uint32_t>(STATUS_ACCESS_DENIED)}});
  EXPECT_EQ(Lines(FindProcessesUsingDevice(0x80 + n)), std::vector<std::string>{});
  qx::faults::Clear();
}

TEST(DeviceHolders, NamesMatchWholeDevicesAndADriveStandsForItsFiles) {
  qx::test::TempMachine machine;
  uint32_t two = Stick('E'), twentyOne = Stick('F');
  // Volume devices 2 and 21: the first name is the start of the second.
  ChangeDisk(two, [](qx::disks::Disk& d) { d.volumes.at(0).device = 902; });
  ChangeDisk(twentyOne, [](qx::disks::Disk& d) { d.volumes.at(0).device = 9021; });
  std::string e = Disks().Find(two)->volumes.at(0).guid, f = Disks().Find(twentyOne)->volumes.at(0).guid;
  Hold(two, ListedHolder(5201, e, 0x1));
  Hold(two, ListedHolder(5202, e, 0x1, "\\pe\\boot.wim"));
  Hold(twentyOne, ListedHolder(5203, f, 0x1));
  struct Case {
    const char* what;
    std::vector<DeviceHolderInfo> found;
    std::vector<std::string> lines;
  } cases[] = {
      {"disk of volume 902",
       FindProcessesUsingDevice(0x80 + two),
       {Line(5201, kRead, "p5201.exe"), Line(5202, kRead, "p5202.exe")}},
      {"disk of volume 9021", FindProcessesUsingDevice(0x80 + twentyOne), {Line(5203, kRead, "p5203.exe")}},
      {"E: is the files on it", FindProcessesUsingPath("E:"), {Line(5202, kRead, "p5202.exe")}},
      {"a file", FindProcessesUsingPath("E:\\pe\\boot.wim"), {Line(5202, kRead, "p5202.exe")}},
      {"a path of one character", FindProcessesUsingPath("E"), {}},
      {"a drive index past the last", FindProcessesUsingDevice(0xC1), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Lines(c.found), c.lines);
  }
}

TEST(DeviceHolders, AMissingNativeEntryPointIsTheOneErrorRaised) {
  qx::test::TempMachine machine(
      qx::machine::Json::parse(R"({"modules": [{"name": "ntdll.dll", "hide": ["NtDuplicateObject"]}]})"));
  uint32_t n = Stick('E');
  try {
    FindProcessesUsingDevice(0x80 + n);
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to locate NtDuplicateObject() in 'NtDll.dll': [0x", 0), 0u)
        << e.what();
  }
}

TEST(DeviceHolders, AHolderThatEndsAfterTheTableWasReadIsSkipped) {
  qx::test::TempMachine machine;
  uint32_t n = Stick('E');
  auto child = std::make_unique<qx::test::Holder>(DrivePath(n), L"r", L"rw");
  ASSERT_EQ(child->Reply(), "held");
  uint32_t pid = child->Pid();
  PVOID heap = RtlCreateHeap(HEAP_GROWABLE, nullptr, 0, 0, nullptr, nullptr);
  SYSTEM_HANDLE_INFORMATION_EX* table = nullptr;
  ASSERT_EQ(QuerySystemHandles(heap, &table), 0);
  size_t rows = 0;
  for (ULONG_PTR i = 0; i < table->NumberOfHandles; ++i) rows += table->Handles[i].UniqueProcessId == pid;
  EXPECT_EQ(rows, 1u);
  child.reset();  // killed and reaped
  HANDLE process = nullptr;
  EXPECT_EQ(OpenProcessForQuery(pid, 0x450, &process), STATUS_INVALID_CID);
  EXPECT_EQ(Lines(FindProcessesUsingDevice(0x80 + n)), std::vector<std::string>{});
  EXPECT_EQ(OpenProcessForQuery(GetCurrentProcessId(), 0x450, &process), 0);
  EXPECT_EQ(process, GetCurrentProcess());
  EXPECT_EQ(RtlDestroyHeap(heap), nullptr);
}

// A writer that takes the locked volume for each step: a holder appearing after the first step
// makes the second lock fail after 15 clock seconds, and nothing more is written.
TEST(DeviceHoldersMidOperation, AHolderAppearingBetweenStepsFailsTheNextLockedOpen) {
  struct Case {
    const char* what;
    bool fault;  // the holder comes from a holder_at rule, else from a child opening the image
  } cases[] = {{"holder_at rule", true}, {"a child opening the image", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine(qx::test::ManualClock());
    uint32_t n = Stick('E');
    if (c.fault) qx::faults::Add({{"disk", n}, {"holder_at", 2048 + 8}, {"pid", 5301}, {"process", "indexer.exe"}});
    std::vector<char> chunk(64 * 1024, 'q');
    auto step = [&](int i) {
      HANDLE h = OpenLogicalDrive(0x80 + n, kMiB, true, true, false);
      if (h == INVALID_HANDLE_VALUE || !h) return false;
      LARGE_INTEGER at;
      at.QuadPart = static_cast<LONGLONG>(i) * static_cast<LONGLONG>(chunk.size());
      DWORD done = 0;
      bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
                WriteFile(h, chunk.data(), static_cast<DWORD>(chunk.size()), &done, nullptr);
      CloseHandle(h);
      return ok;
    };
    ASSERT_TRUE(step(0));
    std::unique_ptr<qx::test::Holder> child;
    if (!c.fault) child = std::make_unique<qx::test::Holder>(DrivePath(n), L"r", L"rw");
    std::string before = qx::test::Md5sum(ImagePath(n));
    bool second = true;
    uint64_t took = qx::test::OnManualClock(100, [&] { second = step(1); });
    EXPECT_FALSE(second);
    EXPECT_GE(took, 15000u);
    EXPECT_EQ(qx::test::Md5sum(ImagePath(n)), before);
    auto holders = FindProcessesUsingDevice(0x80 + n);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].ProcessId, c.fault ? 5301u : child->Pid());
    qx::faults::Clear();
  }
}

}  // namespace
