#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "Utility.h"
#include "host_files.h"
#include "qx/com.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

std::string LnkInfo(const std::string& hostPath) {
  auto r = qx::test::RunProgram("/usr/bin/lnkinfo", {hostPath});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

TEST(UtilityShortcut, NamesPathAndDescriptionAsLnkinfoReadsThem) {
  qx::test::TempMachine machine;
  ASSERT_TRUE(CreateDirectoryW(L"C:\\links", nullptr));
  struct Case {
    const char* what;
    const wchar_t* folder;
    const wchar_t* name;
    const char* file;  // host path below the machine, or null: nothing written
  } cases[] = {
      {"the suffix added, the case kept", L"C:\\links", L"Tool", "drives/C/links/Tool.lnk"},
      {"a name with the suffix in capitals: all small", L"C:\\links", L"My Tool.LNK", "drives/C/links/my tool.lnk"},
      {"a folder with its separator", L"C:\\links\\", L"Other", "drives/C/links/Other.lnk"},
      {"a short name", L"C:\\links", L"lnk", "drives/C/links/lnk.lnk"},
      {"a folder that is missing", L"C:\\missing", L"Tool", nullptr},
      {"no name", L"C:\\links", L"", nullptr},
  };
  const long live = qx::com::LiveObjects();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utility::CreateShortcut(L"C:\\Tools\\tool.exe", c.folder, c.name, L"My tool"), c.file != nullptr);
    if (!c.file) continue;
    ASSERT_TRUE(hostfs::Exists(c.file));
    const std::string info = LnkInfo(machine.Path(c.file));
    EXPECT_NE(info.find("Local path\t\t\t: C:\\Tools\\tool.exe"), std::string::npos) << info;
    EXPECT_NE(info.find("Description\t\t\t: My tool"), std::string::npos) << info;
    EXPECT_EQ(info.find("Working directory"), std::string::npos) << "nothing but path and description";
  }
  EXPECT_FALSE(hostfs::Exists("drives/C/missing"));
  EXPECT_EQ(qx::com::LiveObjects(), live);
  EXPECT_FALSE(Utility::CreateShortcut(L"", L"C:\\links", L"x", L"")) << "no target";
}

TEST(UtilityShortcut, AThreadInTheMultithreadedApartmentWritesNothing) {
  qx::test::TempMachine machine;
  ASSERT_TRUE(CreateDirectoryW(L"C:\\links", nullptr));
  bool made = true;
  HRESULT after = E_FAIL;
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    made = Utility::CreateShortcut(L"C:\\Tools\\tool.exe", L"C:\\links", L"Tool", L"");
    after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // still in, once more
    CoUninitialize();
    CoUninitialize();
  }).join();
  EXPECT_FALSE(made);
  EXPECT_EQ(after, S_FALSE);
  EXPECT_FALSE(hostfs::Exists("drives/C/links/Tool.lnk"));
  // A thread outside any apartment leaves it as it found it.
  std::thread([&] {
    made = Utility::CreateShortcut(L"C:\\Tools\\tool.exe", L"C:\\links", L"Tool", L"");
    after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
  }).join();
  EXPECT_TRUE(made);
  EXPECT_EQ(after, S_OK);
}

}  // namespace
