// Change notifications to the shell, recorded in the machine's out/shell.jsonl.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "qx/machine.h"
#include "qx/testing.h"

namespace {

TEST(ShellNotify, EachNotificationIsALineWithItsItems) {
  qx::test::TempMachine machine;
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  SHChangeNotify(0x00000002 /* SHCNE_DELETE */, SHCNF_PATHW | SHCNF_FLUSH, L"C:\\中文\\a.txt", nullptr);
  std::ifstream in(machine.Path("out/shell.jsonl"));
  std::vector<qx::machine::Json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(qx::machine::Json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].dump(), R"({"call":"SHChangeNotify","event":134217728,"flags":0,"item1":null,"item2":null})");
  EXPECT_EQ(lines[1]["flags"], SHCNF_PATHW | SHCNF_FLUSH);
  EXPECT_EQ(lines[1]["item1"], "C:\\中文\\a.txt");
  EXPECT_EQ(lines[1]["item2"], nullptr);
}

}  // namespace
