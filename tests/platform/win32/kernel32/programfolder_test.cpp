// The program folder: the machine's own folder over the build's. What a program writes, replaces,
// renames or deletes there stays in the machine, programs and modules come from the machine first,
// and the build folder never changes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "file_holder.h"
#include "host_files.h"
#include "qx/files.h"
#include "qx/process.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

const std::wstring kProgram = L"C:\\Program Files\\QXReNewSystem\\bin";
const std::string kOwn = "drives/C/Program Files/QXReNewSystem/bin";

std::wstring In(const std::wstring& relative) { return kProgram + L"\\" + relative; }

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// What the program folder shows through the layer: a folder as "<dir>", a file as its bytes (a
// large one by its size).
using View = std::map<std::wstring, std::string>;

std::string Read(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
  std::string bytes(4096, '\0');
  DWORD n = 0;
  ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  LARGE_INTEGER size{};
  GetFileSizeEx(h, &size);
  CloseHandle(h);
  return size.QuadPart > 4096 ? "<" + std::to_string(size.QuadPart) + " bytes>" : bytes.substr(0, n);
}

View Walk(const std::wstring& folder = kProgram, const std::wstring& prefix = L"") {
  View view;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return view;
  do {
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      view[prefix + name] = "<dir>";
      view.merge(Walk(folder + L"\\" + name, prefix + name + L"\\"));
    } else {
      view[prefix + name] = Read(folder + L"\\" + name);
    }
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return view;
}

bool Write(const std::wstring& path, const std::string& bytes, DWORD disposition, bool append = false) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  bool ok = (!append || SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_END)) &&
            WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
  return CloseHandle(h) && ok;
}

// A build folder of a few files, a program and a module, named to the layer the way a parent
// names it to its children; gone with the test.
class BuildFolder {
 public:
  BuildFolder() {
    char name[] = "/tmp/qx-build-XXXXXX";
    root_ = ::mkdtemp(name);
    fs::create_directories(root_ / "docs");
    std::ofstream(root_ / "version.txt", std::ios::binary) << "QXReNewSystem 350\r\n";
    std::ofstream(root_ / "keep.txt", std::ios::binary) << "kept";
    std::ofstream(root_ / "docs" / "changes.txt", std::ios::binary) << "changes";
    std::ofstream(root_ / "docs" / "readme.txt", std::ios::binary) << "readme";
    fs::create_directories(root_ / "skins" / "dark");
    std::ofstream(root_ / "skins" / "dark" / "main.xml", std::ios::binary) << "dark";
    fs::copy_file(qx::test::BinDir() + "/qx-testchild", root_ / "qx-testchild");
    fs::copy_file(qx::test::BinDir() + "/qxloadtest.dll", root_ / "qxloadtest.dll");
    ::setenv(qx::process::kBuildFolderVar, root_.c_str(), 1);
  }
  ~BuildFolder() {
    ::unsetenv(qx::process::kBuildFolderVar);
    fs::remove_all(root_);
  }
  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
};

class ProgramFolder : public ::testing::Test {
 protected:
  BuildFolder build_;  // before the machine: its layout reads the build folder
  qx::test::TempMachine machine_;
};

TEST_F(ProgramFolder, ChangesStayInTheMachineAndTheRestComesFromTheBuild) {
  hostfs::Put("drives/C/Data/copied.txt", "copied");
  const View built = Walk();
  ASSERT_EQ(built.at(L"version.txt"), "QXReNewSystem 350\r\n");
  ASSERT_EQ(built.at(L"docs\\readme.txt"), "readme");
  const auto hostBefore = hostfs::TreeState(build_.Root());
  using Changes = std::map<std::wstring, std::optional<std::string>>;  // nullopt: gone
  const auto gone = std::nullopt;
  struct Case {
    const char* what;
    std::function<bool()> act;
    Changes changes;
  } cases[] = {
      {"a new file", [] { return Write(In(L"new.txt"), "new", CREATE_NEW); }, {{L"new.txt", "new"}}},
      {"a build file replaced",
       [] { return Write(In(L"version.txt"), "351", CREATE_ALWAYS); },
       {{L"version.txt", "351"}}},
      {"a build file written in place",
       [] { return Write(In(L"keep.txt"), " and more", OPEN_EXISTING, true); },
       {{L"keep.txt", "kept and more"}}},
      {"a build file deleted", [] { return DeleteFileW(In(L"keep.txt").c_str()) != FALSE; }, {{L"keep.txt", gone}}},
      {"a build file renamed",
       [] { return MoveFileExW(In(L"keep.txt").c_str(), In(L"kept.txt").c_str(), 0) != FALSE; },
       {{L"keep.txt", gone}, {L"kept.txt", "kept"}}},
      {"a build file renamed over another",
       [] {
         return MoveFileExW(In(L"keep.txt").c_str(), In(L"version.txt").c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
       },
       {{L"keep.txt", gone}, {L"version.txt", "kept"}}},
      {"a build file renamed to another spelling",
       [] { return MoveFileExW(In(L"version.txt").c_str(), In(L"VERSION.TXT").c_str(), 0) != FALSE; },
       {{L"version.txt", gone}, {L"VERSION.TXT", "QXReNewSystem 350\r\n"}}},
      {"a build folder renamed",
       [] { return MoveFileExW(In(L"docs").c_str(), In(L"manual").c_str(), 0) != FALSE; },
       {{L"docs", gone},
        {L"docs\\changes.txt", gone},
        {L"docs\\readme.txt", gone},
        {L"manual", "<dir>"},
        {L"manual\\changes.txt", "changes"},
        {L"manual\\readme.txt", "readme"}}},
      {"a file made in a build folder",
       [] { return Write(In(L"docs\\new.txt"), "new", CREATE_NEW); },
       {{L"docs\\new.txt", "new"}}},
      {"a build folder emptied, removed and made again",
       [] {
         return DeleteFileW(In(L"docs\\changes.txt").c_str()) && DeleteFileW(In(L"docs\\readme.txt").c_str()) &&
                RemoveDirectoryW(In(L"docs").c_str()) && CreateDirectoryW(In(L"docs").c_str(), nullptr);
       },
       {{L"docs\\changes.txt", gone}, {L"docs\\readme.txt", gone}}},
      {"a build folder with files in it stays",
       [] { return !RemoveDirectoryW(In(L"docs").c_str()) && GetLastError() == ERROR_DIR_NOT_EMPTY; },
       {}},
      {"a folder moved over a removed build folder",
       [] {
         return DeleteFileW(In(L"docs\\changes.txt").c_str()) && DeleteFileW(In(L"docs\\readme.txt").c_str()) &&
                RemoveDirectoryW(In(L"docs").c_str()) && CreateDirectoryW(L"C:\\Data\\docs", nullptr) &&
                Write(L"C:\\Data\\docs\\moved.txt", "moved", CREATE_NEW) &&
                MoveFileExW(L"C:\\Data\\docs", In(L"docs").c_str(), 0);
       },
       {{L"docs\\changes.txt", gone}, {L"docs\\readme.txt", gone}, {L"docs\\moved.txt", "moved"}}},
      {"a folder with a folder in it moved over a removed build folder",
       [] {
         return DeleteFileW(In(L"skins\\dark\\main.xml").c_str()) && RemoveDirectoryW(In(L"skins\\dark").c_str()) &&
                RemoveDirectoryW(In(L"skins").c_str()) && CreateDirectoryW(L"C:\\Data\\skins", nullptr) &&
                CreateDirectoryW(L"C:\\Data\\skins\\dark", nullptr) &&
                Write(L"C:\\Data\\skins\\dark\\new.xml", "new", CREATE_NEW) &&
                MoveFileExW(L"C:\\Data\\skins", In(L"skins").c_str(), 0);
       },
       {{L"skins\\dark\\main.xml", gone}, {L"skins\\dark\\new.xml", "new"}}},
      {"a move over a deleted build file that fails",
       [] {
         return DeleteFileW(In(L"docs\\readme.txt").c_str()) &&
                !MoveFileExW(In(L"docs").c_str(), In(L"docs\\readme.txt").c_str(), 0);
       },
       {{L"docs\\readme.txt", gone}}},
      {"a build folder with a deleted file moved out",
       [] {
         return DeleteFileW(In(L"docs\\readme.txt").c_str()) &&
                MoveFileExW(In(L"docs").c_str(), L"C:\\Data\\docs", 0) &&
                Walk(L"C:\\Data\\docs") == View{{L"changes.txt", "changes"}} &&
                DeleteFileW(L"C:\\Data\\docs\\changes.txt") && RemoveDirectoryW(L"C:\\Data\\docs");
       },
       {{L"docs", gone}, {L"docs\\changes.txt", gone}, {L"docs\\readme.txt", gone}}},
      {"a build file moved out",
       [] {
         return MoveFileExW(In(L"keep.txt").c_str(), L"C:\\Data\\keep.txt", 0) && Read(L"C:\\Data\\keep.txt") == "kept";
       },
       {{L"keep.txt", gone}}},
      {"a file copied over a build file",
       [] { return CopyFileW(L"C:\\Data\\copied.txt", In(L"version.txt").c_str(), FALSE) != FALSE; },
       {{L"version.txt", "copied"}}},
      {"a build file deleted and made again",
       [] { return DeleteFileW(In(L"version.txt").c_str()) && Write(In(L"version.txt"), "again", CREATE_NEW); },
       {{L"version.txt", "again"}}},
      {"a build file made read-only",
       [] {
         return SetFileAttributesW(In(L"keep.txt").c_str(), FILE_ATTRIBUTE_READONLY) &&
                (GetFileAttributesW(In(L"keep.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(machine_.Path(kOwn));  // the machine as made: nothing of its own there
    fs::remove_all(machine_.Path("drives/C/Data/docs"));
    fs::remove_all(machine_.Path("drives/C/Data/skins"));
    fs::remove(machine_.Path("drives/C/Data/keep.txt"));
    EXPECT_TRUE(c.act()) << GetLastError();
    View expected = built;
    for (const auto& [name, bytes] : c.changes) {
      if (bytes)
        expected[name] = *bytes;
      else
        expected.erase(name);
    }
    EXPECT_EQ(Walk(), expected);
    EXPECT_EQ(hostfs::TreeState(build_.Root()), hostBefore);
  }
}

TEST_F(ProgramFolder, WhatAProgramChangesLivesInTheMachinesFolder) {
  ASSERT_TRUE(Write(In(L"version.txt"), "351", CREATE_ALWAYS));
  ASSERT_TRUE(CreateDirectoryW(In(L"logs").c_str(), nullptr));
  ASSERT_TRUE(Write(In(L"logs\\app.log"), "line", CREATE_NEW));
  ASSERT_TRUE(DeleteFileW(In(L"keep.txt").c_str()));
  EXPECT_EQ(hostfs::Get(kOwn + "/version.txt"), "351");
  EXPECT_EQ(hostfs::Get(kOwn + "/logs/app.log"), "line");
  // The deletion record: a link no Windows name can lead to.
  EXPECT_EQ(fs::read_symlink(machine_.Path(kOwn + "/keep.txt")), "qx:deleted");
  EXPECT_EQ(Slurp(build_.Root() / "version.txt"), "QXReNewSystem 350\r\n");
  EXPECT_EQ(Slurp(build_.Root() / "keep.txt"), "kept");
  EXPECT_FALSE(fs::exists(build_.Root() / "logs"));
}

// A build folder the machine deleted and made again stays the machine's alone: what the build gains
// there later (the next build's files) does not show through.
TEST_F(ProgramFolder, AFolderMadeAgainHidesWhatTheBuildGainsLater) {
  for (const wchar_t* name : {L"docs\\changes.txt", L"docs\\readme.txt"}) ASSERT_TRUE(DeleteFileW(In(name).c_str()));
  ASSERT_TRUE(RemoveDirectoryW(In(L"docs").c_str()));
  ASSERT_TRUE(CreateDirectoryW(In(L"docs").c_str(), nullptr));
  std::ofstream(build_.Root() / "docs" / "later.txt", std::ios::binary) << "later";
  EXPECT_EQ(Walk(In(L"docs")), View{});
  EXPECT_EQ(GetFileAttributesW(In(L"docs\\later.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(RemoveDirectoryW(In(L"docs").c_str())) << GetLastError();
}

// Another process may change the machine's folder between this one's resolving a path and its
// change there: a copy of a build file the other made (and may be writing) is kept, never replaced
// by a fresh copy of the build's, and a link the other put on the way is not followed.
TEST_F(ProgramFolder, AChangeAfterAnotherProcessKeepsItsCopyAndStaysInTheDrive) {
  fs::create_directories(build_.Root() / "docs" / "deep");
  std::ofstream(build_.Root() / "docs" / "deep" / "deep.txt", std::ios::binary) << "deep";
  qx::files::Target copied, below;
  ASSERT_EQ(qx::files::Resolve(In(L"version.txt"), &copied), 0u);
  ASSERT_EQ(qx::files::Resolve(In(L"docs\\deep\\deep.txt"), &below), 0u);
  ASSERT_TRUE(copied.FromBuild() && below.FromBuild());
  // The other process: its own copy, and a link from the machine's folder out of the machine.
  ASSERT_TRUE(Write(In(L"version.txt"), "351", CREATE_ALWAYS));
  fs::path outside = build_.Root().string() + "-outside";
  fs::create_directories(outside / "deep");
  fs::create_directory_symlink(outside, machine_.Path(kOwn + "/docs"));

  EXPECT_EQ(qx::files::MakeOwn(&copied, qx::files::Keep::kData), 0u);
  EXPECT_TRUE(fs::equivalent(copied.host, machine_.Path(kOwn + "/version.txt")));
  EXPECT_EQ(hostfs::Get(kOwn + "/version.txt"), "351");
  EXPECT_EQ(qx::files::MakeOwn(&below, qx::files::Keep::kData), static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(fs::exists(outside / "deep" / "deep.txt"));
  fs::remove_all(outside);
}

TEST_F(ProgramFolder, ProgramsAndModulesComeFromTheMachineFirst) {
  const auto hostBefore = hostfs::TreeState(build_.Root());
  auto run = [](const std::wstring& line) -> DWORD {
    std::wstring text = line;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      return 1000000 + GetLastError();
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  };
  EXPECT_EQ(run(L"qx-testchild --exit 7"), 7u);
  hostfs::Put("drives/C/Data/script", "#!/bin/sh\nexit 42\n");
  fs::permissions(machine_.Path("drives/C/Data/script"), fs::perms::owner_all);
  ASSERT_TRUE(CopyFileW(L"C:\\Data\\script", In(L"qx-testchild.exe").c_str(), FALSE));
  EXPECT_EQ(run(L"qx-testchild --exit 7"), 42u);
  EXPECT_EQ(run(L"\"" + In(L"qx-testchild.exe") + L"\" --exit 7"), 42u);
  ASSERT_TRUE(DeleteFileW(In(L"qx-testchild.exe").c_str()));
  EXPECT_EQ(run(L"qx-testchild --exit 7"), 1000000u + ERROR_FILE_NOT_FOUND);

  HMODULE module = LoadLibraryW(L"qxloadtest.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_TRUE(FreeLibrary(module));
  ASSERT_TRUE(DeleteFileW(In(L"qxloadtest.dll").c_str()));
  EXPECT_EQ(LoadLibraryW(L"qxloadtest.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(hostfs::TreeState(build_.Root()), hostBefore);
}

// SQLite writes the database and its journal beside it: a build's database changes in the machine.
TEST_F(ProgramFolder, ADatabaseOfTheBuildChangesInTheMachine) {
  auto exec = [](const std::string& name, const char* vfs, const char* sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
  };
  ASSERT_EQ(exec((build_.Root() / "data.db").string(), "unix", "CREATE TABLE t(x); INSERT INTO t VALUES(1);"),
            SQLITE_OK);
  const auto before = hostfs::TreeState(build_.Root());
  ASSERT_EQ(exec(qx::utf8::Encode(In(L"data.db")), nullptr, "INSERT INTO t VALUES(2);"), SQLITE_OK);
  EXPECT_EQ(hostfs::TreeState(build_.Root()), before);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(machine_.Path(kOwn + "/data.db").c_str(), &db, SQLITE_OPEN_READONLY, "unix"), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 2);
  sqlite3_finalize(count);
  sqlite3_close(db);
}

// With the real build: a program the machine's folder holds, started by this process, still sees
// the build's files in its program folder (a folder of the build's, as the holder's open would
// make a missing file).
TEST(ProgramFolderOfTheBuild, AProgramStartedFromTheMachinesFolderSeesTheBuild) {
  qx::test::TempMachine machine;
  fs::create_directories(machine.Path(kOwn));
  fs::copy_file(qx::test::BinDir() + "/qx-testchild", machine.Path(kOwn + "/own-child"));
  qx::test::Holder holder(In(L"fonts\\fonts.conf"), L"r", L"rwd", L"own-child");
  EXPECT_EQ(holder.Reply(), "held");
}

}  // namespace
