// qxmachine reg import and export against the machine's registry.db.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "host_files.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

using qx::test::RunTool;

// Every kind of value the export writes, in the export's own form.
const char kFixture[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QxFixture]\r\n"
    "@=\"默认\"\r\n"
    "\"Text\"=\"a \\\"quoted\\\" \\\\ path\"\r\n"
    "\"Count\"=dword:0000002a\r\n"
    "\"Big\"=hex(b):01,02,03,04,05,06,07,08\r\n"
    "\"Path\"=hex(2):25,00,53,00,00,00\r\n"
    "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    "\"Blob\"=hex(3):de,ad,be,ef\r\n"
    "\"None\"=hex(0):\r\n"
    "\"Bare\"=hex(1):41,00\r\n"
    "\"Lines\"=hex(1):61,00,0a,00,00,00\r\n"
    "\"Odd\"=hex(4):01,02\r\n"
    "\"Name \\\"q\\\"\"=hex(1c):ff\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QxFixture\\a]\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QxFixture\\a\\z]\r\n"
    "\"x\"=dword:00000001\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QxFixture\\B]\r\n"
    "\r\n";

class QxMachineReg : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = machine_.Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  qx::test::ToolResult Import(const std::string& file) {
    return RunTool("qxmachine", {"reg", "import", machine_.Root(), file});
  }
  qx::test::ToolResult Export(const std::string& key) {
    return RunTool("qxmachine", {"reg", "export", machine_.Root(), key});
  }

  qx::test::TempMachine machine_;
};

TEST_F(QxMachineReg, ImportThenExportGivesTheFixtureBack) {
  auto r = Import(Write("fixture.reg", kFixture));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto e = Export("HKEY_LOCAL_MACHINE\\SOFTWARE\\QxFixture");
  ASSERT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.out, kFixture);
  // Names are found without case and printed as stored.
  EXPECT_EQ(Export("hklm\\software\\qxfixture\\A").out,
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QxFixture\\a]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QxFixture\\a\\z]\r\n\"x\"=dword:00000001\r\n\r\n");
  // The values read back through the registry calls as written.
  DWORD count = 0, size = 4;
  ASSERT_EQ(
      RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QxFixture", L"Count", RRF_RT_REG_DWORD, nullptr, &count, &size), 0);
  EXPECT_EQ(count, 42u);
  wchar_t text[32];
  size = sizeof text / 2;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QxFixture", L"Text", RRF_RT_REG_SZ, nullptr, text, &size), 0);
  EXPECT_EQ(std::wstring(text), L"a \"quoted\" \\ path");
}

TEST_F(QxMachineReg, DeletionsAndContinuedLines) {
  ASSERT_EQ(Import(Write("fixture.reg", kFixture)).exitCode, 0);
  auto r = Import(Write("edit.reg",
                        "Windows Registry Editor Version 5.00\n\n"
                        "; drop a value and a tree, add data over two lines\n"
                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QxFixture]\n"
                        "\"Text\"=-\n"
                        "\"Blob\"=hex:01,02,\\\n"
                        "  03\n"
                        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\QxFixture\\a]\n"
                        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing]\n"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto e = Export("HKEY_LOCAL_MACHINE\\SOFTWARE\\QxFixture");
  EXPECT_EQ(e.out.find("\"Text\""), std::string::npos);
  EXPECT_NE(e.out.find("\"Blob\"=hex(3):01,02,03\r\n"), std::string::npos);
  EXPECT_EQ(e.out.find("QxFixture\\a]"), std::string::npos);
  EXPECT_NE(e.out.find("QxFixture\\B]"), std::string::npos);
}

TEST_F(QxMachineReg, ABadLineChangesNothing) {
  ASSERT_EQ(Import(Write("fixture.reg", kFixture)).exitCode, 0);
  std::string before = Export("HKEY_LOCAL_MACHINE").out;
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string head =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QxNew]\r\n\"ok\"=dword:1\r\n";
  const Case cases[] = {
      {head + "\"bad\"=dword:123456789\r\n", ":5: bad dword value"},
      {head + "\"bad\"=hex:0g\r\n", ":5: bad hex byte"},
      {head + "\"bad\"=text\r\n", ":5: unknown value data"},
      {head + "\"bad=\"x\"\r\n", ":5: = expected after the value name"},
      {head + "[-HKEY_LOCAL_MACHINE]\r\n", ":5: a root key cannot be deleted"},
      {head + "[HKEY_NOWHERE\\X]\r\n", ":5: unknown root key HKEY_NOWHERE"},
      {"REGEDIT5\r\n", ":1: not a registry file"},
      {"Windows Registry Editor Version 5.00\r\n\"v\"=dword:1\r\n", ":2: a value outside a key"},
  };
  for (const auto& c : cases) {
    std::string file = Write("bad.reg", c.text);
    auto r = Import(file);
    EXPECT_EQ(r.exitCode, 1) << c.error;
    EXPECT_EQ(r.err.rfind("qxmachine: " + file + c.error, 0), 0u) << r.err;
  }
  EXPECT_EQ(Export("HKEY_LOCAL_MACHINE").out, before);
  auto missing = Export("HKEY_LOCAL_MACHINE\\SOFTWARE\\QxNew");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(Export("HKEY_NOWHERE").exitCode, 1);
}

TEST_F(QxMachineReg, Utf16AndAnsiFiles) {
  // UTF-16LE with its BOM, keys of the current user.
  std::string utf16 = hostfs::Utf16File(
      L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Qx中]\r\n\"v\"=\"值\"\r\n");
  ASSERT_EQ(Import(Write("u16.reg", utf16)).exitCode, 0);
  EXPECT_EQ(Export("HKEY_USERS\\S-1-5-21-100-200-300-1001\\Software\\Qx中").out,
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_USERS\\S-1-5-21-100-200-300-1001\\Software\\Qx中]\r\n"
            "\"v\"=\"值\"\r\n\r\n");
  // REGEDIT4 is in the machine's ANSI page (936 here), strings of hex(2) too.
  auto r = Import(Write("ansi.reg",
                        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Qx\xD6\xD0]\n\"s\"=\"\xCE\xC4\"\n"
                        "\"e\"=hex(2):25,\xCE\xC4\n"));
  EXPECT_NE(r.exitCode, 0);  // a hex byte must be two hex digits
  r = Import(Write("ansi.reg",
                   "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Qx\xD6\xD0]\n\"s\"=\"\xCE\xC4\"\n"
                   "\"e\"=hex(2):25,54,25,d6,d0,00\n"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Export("HKEY_CURRENT_USER\\Software\\Qx中").out,
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Qx中]\r\n"
            "\"v\"=\"值\"\r\n\"s\"=\"文\"\r\n\"e\"=hex(2):25,00,54,00,25,00,2d,4e,00,00\r\n\r\n");
}

}  // namespace
