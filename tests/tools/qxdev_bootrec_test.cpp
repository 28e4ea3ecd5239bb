// qxdev bootrec: what its commands print and answer on a machine's disk.
#include <gtest/gtest.h>

#include "disk_support.h"
#include "qx/testing.h"
#include "run_tool.h"

using qx::test::RunTool;

namespace {

qx::test::ToolResult Bootrec(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"bootrec"};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool("qxdev", all, {"QX_MACHINE=" + qx::machine::Root()});
}

TEST(QxDevBootrec, WritersAndTheRecordsDescription) {
  qx::test::TempMachine machine;
  const std::string N = std::to_string(disktest::AddDisk(16 << 20, 4096, true, "usb"));
  auto r = Bootrec({"mbr-info", N});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "marker: no\nkind: -\nmatchers: IsZeroMbr IsZeroMbrWhole\nsignature: 0x00000000\n"
            "copy-protect: not copy protected\n");
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string out;
  } steps[] = {
      {{"mbr-write", N, "WriteDosMbr"}, 0, "WriteDosMbr: 1\n"},
      {{"mbr-write", N, "WriteDiskSignature", "0x12345678"}, 0, "WriteDiskSignature: 1\n"},
      {{"mbr-info", N},
       0,
       "marker: yes\nkind: DOS/NT/95A\nmatchers: IsDosMbr\nsignature: 0x12345678\ncopy-protect: not copy protected\n"},
      {{"mbr-write", N, "WriteProtectiveMbr"}, 0, "WriteProtectiveMbr: 1\n"},
      {{"mbr-info", N},
       0,
       "marker: yes\nkind: unknown\nmatchers: IsProtectiveMbr\nsignature: 0x12345678\n"
       "copy-protect: not copy protected\n"},
      {{"mbr-write", N, "WriteNothing"}, 2, ""},
      {{"mbr-write", N, "WriteDiskSignature"}, 2, ""},
      {{"mbr-info", "99"}, 2, ""},
      {{"usb", N, "--mode", "2"}, 2, ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.args[0] + " " + s.args.back());
    r = Bootrec(s.args);
    EXPECT_EQ(r.exitCode, s.exit) << r.err;
    EXPECT_EQ(r.out, s.out);
  }
  r = Bootrec({"mbr-write", N, "WriteNothing"});
  EXPECT_NE(r.err.find("WriteZeroMbr WriteGrub2Mbr"), std::string::npos) << r.err;
}

}  // namespace
