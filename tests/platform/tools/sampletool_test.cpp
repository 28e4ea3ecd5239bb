// qx-sample-tool started in a machine: an installer copies itself under Program Files and
// registers itself, its installed copy and a program only start; a file without a usable manifest
// does nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qx/testing.h"
#include "qx/utf8.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QXNotes";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The sample tool with `manifest` after "QXTOOL" and its length, written to `path` without the
// execute bit, as a download is.
void WriteTool(const std::string& path, const std::string& manifest) {
  fs::create_directories(fs::path(path).parent_path());
  std::string bytes = Slurp(qx::test::BinDir() + "/qx-sample-tool") + "QXTOOL";
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(manifest.size() >> (8 * i));
  std::ofstream(path, std::ios::binary) << bytes << manifest;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// Signs the file in place with sign-tool.sh under a new certificate.
void Sign(const std::string& path) {
  const char kSign[] = R"(set -e
d=$(mktemp -d); trap 'rm -rf "$d"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=s -keyout $d/k -out $d/c -days 1 2>/dev/null
"$2" "$1" "$1" $d/c $d/k)";
  auto r = qx::test::RunProgram("/bin/bash",
                                {"-c", kSign, "sign", path, qx::test::SourceDir() + "/maker-server/sign-tool.sh"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Runs the quoted path and answers its exit code.
DWORD RunTool(const std::wstring& path) {
  std::wstring line = L"\"" + path + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "CreateProcessW: " << GetLastError();
    return 0xFFFFFFFF;
  }
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code;
}

std::wstring RegText(const wchar_t* name) {
  wchar_t value[512] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstall, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return L"(none)";
  return value;
}

// out/tools.jsonl, a line each, as written.
std::vector<std::string> ToolLines(const qx::test::TempMachine& machine) {
  std::vector<std::string> lines;
  std::ifstream in(machine.Path("out/tools.jsonl"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SampleTool, AnInstallerInstallsOnceAndItsCopyStarts) {
  qx::test::TempMachine machine;
  const std::string setup = machine.Path("drives/C/Users/Ann Lee/Downloads/notes setup.exe");
  WriteTool(setup, R"({"role":"installer","name":"QXNotes","config":"QXNotes","sleep_ms":0})");
  Sign(setup);
  EXPECT_EQ(RunTool(L"C:\\Users\\Ann Lee\\Downloads\\notes setup.exe"), 0u);
  const std::string installed = machine.Path("drives/C/Program Files/QXNotes/QXNotes.exe");
  EXPECT_TRUE(Slurp(installed) == Slurp(setup)) << "the installed copy differs";
  EXPECT_EQ(qx::utf8::Encode(RegText(L"DisplayIcon")), "C:\\Program Files\\QXNotes\\QXNotes.exe");
  EXPECT_EQ(qx::utf8::Encode(RegText(L"DisplayName")), "QXNotes");
  EXPECT_EQ(RunTool(L"c:/program files/qxnotes/QXNotes.exe"), 0u);
  EXPECT_EQ(ToolLines(machine),
            (std::vector<std::string>{R"({"tool":"qx-sample-tool","name":"QXNotes","action":"installed"})",
                                      R"({"tool":"qx-sample-tool","name":"QXNotes","action":"started"})"}));
}

TEST(SampleTool, AProgramOnlyStartsAndAFileWithoutAUsableManifestDoesNothing) {
  qx::test::TempMachine machine;
  WriteTool(machine.Path("drives/C/t/view.exe"), R"({"role":"program","name":"QXView","config":"QXView"})");
  struct Row {
    const char* what;
    std::string manifest;
  } refused[] = {
      {"no JSON", "not json"},
      {"another role", R"({"role":"driver","name":"X","config":"X"})"},
      {"a name that leaves Program Files", R"({"role":"installer","name":"..\\x","config":"X"})"},
      {"a key that leaves Uninstall", R"({"role":"installer","name":"X","config":"a\\b"})"},
  };
  EXPECT_EQ(RunTool(L"C:\\t\\view.exe"), 0u);
  for (const Row& r : refused) {
    SCOPED_TRACE(r.what);
    WriteTool(machine.Path("drives/C/t/bad.exe"), r.manifest);
    EXPECT_EQ(RunTool(L"C:\\t\\bad.exe"), 2u);
  }
  fs::copy_file(qx::test::BinDir() + "/qx-sample-tool", machine.Path("drives/C/t/bare.exe"));
  EXPECT_EQ(RunTool(L"C:\\t\\bare.exe"), 2u);
  EXPECT_FALSE(fs::exists(machine.Path("drives/C/Program Files/QXView")));
  EXPECT_FALSE(fs::exists(machine.Path("drives/C/Program Files/X")));
  EXPECT_EQ(ToolLines(machine),
            std::vector<std::string>{R"({"tool":"qx-sample-tool","name":"QXView","action":"started"})"});
}

}  // namespace
