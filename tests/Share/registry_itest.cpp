// The registry as the start-up code and the tools use it, with fixtures loaded by qxmachine reg.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "RegistryPath.h"
#include "host_files.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

using qx::test::RunTool;

const wchar_t kMounted[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\WIMMount\\Mounted Images";

const char kMounts[] =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\WIMMount\\Mounted Images\\0a1b-ours]\r\n"
    "\"Mount Path\"=\"C:\\\\$$QXReNewSystem$$\\\\mount\"\r\n"
    "\"Status\"=dword:00000000\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\WIMMount\\Mounted Images\\2c3d-other]\r\n"
    "\"Mount Path\"=\"D:\\\\images\\\\mount\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\WIMMount\\Mounted Images\\4e5f-ours-pe]\r\n"
    "\"Mount Path\"=hex(2):44,00,3a,00,5c,00,51,00,58,00,52,00,65,00,4e,00,65,00,77,00,53,00,79,00,73,00,74,00,"
    "65,00,6d,00,50,00,45,00,00,00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\WIMMount\\Mounted Images\\4e5f-ours-pe\\State]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\WIMMount\\Mounted Images\\6a7b-no-path]\r\n"
    "\"Image Path\"=\"C:\\\\QXReNewSystem\\\\x.wim\"\r\n\r\n";

// The start-up step: stale mount records that point into the product's folders go.
void RemoveStaleMounts() {
  if (!RegKeyExistsByPath(kMounted)) return;
  try {
    RegistryKey mounted = RegistryKey::Open(kMounted);
    for (const auto& name : mounted.EnumSubKeys()) {
      RegistryKey record = RegistryKey::OpenChild(mounted, name);
      RegistryValue path = record.Value(L"Mount Path");
      if (path.Exists() && path.GetString().find(L"QXReNewSystem") != std::wstring::npos)
        RegDeleteKeyByPath(mounted.GetFullPath() + L"\\" + name);
    }
  } catch (const std::exception&) {
  }
}

TEST(RegistryStartUp, StaleMountRecordsOfTheProductGo) {
  qx::test::TempMachine machine;
  std::string file = machine.Path("mounts.reg");
  std::ofstream(file, std::ios::binary) << kMounts;
  auto r = RunTool("qxmachine", {"reg", "import", machine.Root(), file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  RemoveStaleMounts();
  EXPECT_EQ(RegistryKey::Open(kMounted).EnumSubKeys(), (std::set<std::wstring>{L"2c3d-other", L"6a7b-no-path"}));
  RemoveStaleMounts();  // nothing left to do
  EXPECT_EQ(RegistryKey::Open(kMounted).EnumSubKeys().size(), 2u);
}

TEST(RegistryTool, SetGetDelete) {
  qx::test::TempMachine machine;
  std::vector<std::string> env = {"QX_MACHINE=" + machine.Root()};
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\QXReNewSystem";
  struct Step {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const Step steps[] = {
      {{"set", key, "n", "REG_DWORD", "4294967295"}, 0, "", ""},
      {{"get", key, "n"}, 0, "REG_DWORD 4294967295\n", ""},
      {{"set", key, "q", "REG_QWORD", "9000000000"}, 0, "", ""},
      {{"get", key, "q"}, 0, "REG_QWORD 9000000000\n", ""},
      {{"set", key, "s", "REG_SZ", "重装 \"x\""}, 0, "", ""},
      {{"get", key, "s"}, 0, "REG_SZ 重装 \"x\"\n", ""},
      {{"set", key, "m", "REG_MULTI_SZ", "first"}, 0, "", ""},
      {{"get", key, "m"}, 0, "REG_MULTI_SZ first\n", ""},
      {{"set", key, "e", "REG_EXPAND_SZ", "%SystemRoot%\\x"}, 0, "", ""},
      // Read through RegGetValueW, an expandable text comes expanded and as REG_SZ.
      {{"get", key, "e"}, 0, "REG_SZ C:\\Windows\\x\n", ""},
      {{"set", key, "b", "REG_BINARY", "00ff10"}, 0, "", ""},
      {{"get", key, "b"}, 0, "REG_BINARY 00 FF 10\n", ""},
      {{"set", key, "n", "REG_DWORD", "-1"}, 2, "", "*"},
      {{"set", key, "n", "REG_DWORD", "4294967296"}, 2, "", "*"},
      {{"get", key, "n"}, 0, "REG_DWORD 4294967295\n", ""},
      {{"set", key, "h", "REG_DWORD", "0x7fffFFFF"}, 0, "", ""},
      {{"get", key, "h"}, 0, "REG_DWORD 2147483647\n", ""},
      {{"set", key, "h", "REG_QWORD", "0xFFFFFFFFFFFFFFFF"}, 0, "", ""},
      {{"get", key, "h"}, 0, "REG_QWORD 18446744073709551615\n", ""},
      {{"get", key, "none"}, 1, "", "value not found\n"},
      {{"get", key + "\\Missing", "n"}, 1, "", "failed to open key! error_code: 2\n"},
      {{"del", key, "none"}, 1, "", "RegDeleteValueByPath failed\n"},
      {{"del", "HKEY_LOCAL_MACHINE\\"}, 1, "", "RegDeleteKeyByPath failed\n"},
      {{"del", key}, 0, "", ""},
      {{"get", key, "s"}, 1, "", "failed to open key! error_code: 2\n"},
  };
  for (const auto& s : steps) {
    std::vector<std::string> args = {"reg"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    auto r = RunTool("qxdev", args, env);
    EXPECT_EQ(r.exitCode, s.code) << s.args[0] << " " << s.args.back();
    EXPECT_EQ(r.out, s.out) << s.args[0] << " " << s.args.back();
    if (s.err != "*") {
      EXPECT_EQ(r.err, s.err) << s.args[0] << " " << s.args.back();
    }
  }
}

TEST(IniTool, SetThenGetInUtf16) {
  qx::test::TempMachine machine;
  std::vector<std::string> env = {"QX_MACHINE=" + machine.Root()};
  const std::string file = "C:\\ProgramData\\QXReNewSystem\\appset.ini";
  auto r = RunTool("qxdev", {"ini", "get", file, "OnlineRenew", "last_selected_image", "none"}, env);
  EXPECT_EQ(r.out, "none\n");
  r = RunTool("qxdev", {"ini", "set", file, "OnlineRenew", "last_selected_image", "Win10 专业版"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunTool("qxdev", {"ini", "get", file, "onlinerenew", "LAST_SELECTED_IMAGE"}, env);
  EXPECT_EQ(r.out, "Win10 专业版\n");
  EXPECT_EQ(hostfs::Get("drives/C/ProgramData/QXReNewSystem/appset.ini"),
            hostfs::Utf16File(L"[OnlineRenew]\r\nlast_selected_image=Win10 专业版\r\n"));
  r = RunTool("qxdev", {"ini", "set", "Q:\\nowhere\\a.ini", "S", "k", "v"}, env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "CFileIni::WriteStringW failed (last error 3)\n");
}

}  // namespace
