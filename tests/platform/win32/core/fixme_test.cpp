// The machine's out/unsupported.log: what a call received and ignored, one line per value.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "fully_supported.h"
#include "qx/testing.h"

namespace {

std::vector<std::string> Unsupported(const qx::test::TempMachine& machine) {
  std::vector<std::string> lines;
  std::ifstream in(machine.Path("out/unsupported.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Opens C:\a.txt, made by an earlier call: a success answers ERROR_ALREADY_EXISTS.
void OpenExisting(DWORD flags, LPSECURITY_ATTRIBUTES sa = nullptr, HANDLE templateFile = nullptr) {
  HANDLE h = CreateFileW(L"C:\\a.txt", GENERIC_READ | GENERIC_WRITE, 0, sa, OPEN_ALWAYS, flags, templateFile);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(h);
}

void MakeFile() {
  HANDLE h = CreateFileW(L"C:\\a.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST(Unsupported, AnIgnoredCreateFileFlagIsNotedOncePerValue) {
  qx::test::TempMachine machine;
  MakeFile();
  OpenExisting(FILE_FLAG_DELETE_ON_CLOSE);
  OpenExisting(FILE_FLAG_DELETE_ON_CLOSE);
  EXPECT_EQ(Unsupported(machine), std::vector<std::string>{"CreateFileW: flags and attributes 0x04000000 ignored"});
  // Another value is another line; the handled bits are left out of it.
  OpenExisting(FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(Unsupported(machine), (std::vector<std::string>{"CreateFileW: flags and attributes 0x04000000 ignored",
                                                            "CreateFileW: flags and attributes 0x84000000 ignored"}));
}

TEST(Unsupported, EachIgnoredCreateFileArgumentHasItsLine) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  struct Case {
    const char* what;
    DWORD flags;
    LPSECURITY_ATTRIBUTES sa;
    bool templateFile;
    const char* line;
  } cases[] = {
      {"temporary attribute", FILE_ATTRIBUTE_TEMPORARY, nullptr, false,
       "CreateFileW: flags and attributes 0x00000100 ignored"},
      {"no buffering", FILE_FLAG_NO_BUFFERING, nullptr, false, "CreateFileW: flags and attributes 0x20000000 ignored"},
      {"security attributes", 0, &inherit, false, "CreateFileW: security attributes ignored"},
      {"template file", 0, nullptr, true, "CreateFileW: template file ignored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine;
    MakeFile();
    HANDLE templateFile = nullptr;
    if (c.templateFile) {
      templateFile = CreateFileW(L"C:\\t.txt", GENERIC_READ, 0, nullptr, CREATE_NEW, 0, nullptr);
      ASSERT_NE(templateFile, INVALID_HANDLE_VALUE);
    }
    OpenExisting(c.flags, c.sa, templateFile);
    if (templateFile) CloseHandle(templateFile);
    EXPECT_EQ(Unsupported(machine), std::vector<std::string>{c.line});
  }
}

TEST(Unsupported, EveryMachineHearsOfItsOwnIgnoredFlags) {
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    qx::test::TempMachine machine;
    MakeFile();
    OpenExisting(FILE_FLAG_WRITE_THROUGH);
    EXPECT_EQ(Unsupported(machine), std::vector<std::string>{"CreateFileW: flags and attributes 0x80000000 ignored"});
  }
}

TEST(Unsupported, HandledFlagsLeaveNoLine) {
  qx::test::TempMachine machine;
  qx::test::ExpectFullySupported fully(machine);
  for (DWORD flags : {DWORD{0}, DWORD{FILE_ATTRIBUTE_NORMAL}, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
                      DWORD{FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_OFFLINE},
                      DWORD{FILE_FLAG_SEQUENTIAL_SCAN}, DWORD{FILE_FLAG_RANDOM_ACCESS}}) {
    SCOPED_TRACE(flags);
    HANDLE h = CreateFileW(L"C:\\n.txt", GENERIC_READ, 0, nullptr, CREATE_NEW, flags, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    SetFileAttributesW(L"C:\\n.txt", FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(DeleteFileW(L"C:\\n.txt"));
  }
  CreateDirectoryW(L"C:\\d", nullptr);
  HANDLE h = CreateFileW(L"C:\\d", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST(Unsupported, AFullySupportedTestFailsOnAnIgnoredFlag) {
  qx::test::TempMachine machine;
  MakeFile();
  EXPECT_NONFATAL_FAILURE(
      {
        qx::test::ExpectFullySupported fully(machine);
        OpenExisting(FILE_FLAG_WRITE_THROUGH);
      },
      "CreateFileW: flags and attributes 0x80000000 ignored");
}

}  // namespace
