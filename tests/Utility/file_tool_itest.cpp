// qxdev file on a machine of its own, and the family's demonstration.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host_files.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

qx::test::ToolResult File(const qx::test::TempMachine& m, std::vector<std::string> args) {
  args.insert(args.begin(), "file");
  return qx::test::RunTool("qxdev", args, {"QX_MACHINE=" + m.Root()});
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(FileTool, Demonstration) {
  qx::test::TempMachine m;
  std::string data;
  for (int i = 0; i < 3000000; ++i) data += static_cast<char>(i * 7 % 256);
  hostfs::Put("drives/C/data/big.bin", data);
  hostfs::Put("drives/C/data/huge.bin", "");
  ASSERT_EQ(std::system(("truncate -s 5368709120 '" + m.Path("drives/C/data/huge.bin") + "' && printf end | dd of='" +
                         m.Path("drives/C/data/huge.bin") + "' bs=1 seek=5368709117 conv=notrunc status=none")
                            .c_str()),
            0);
  auto r = File(m, {"md5", "C:\\data\\big.bin"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Upper(hostfs::Md5sum(m.Path("drives/C/data/big.bin"))) + "\n");
  r = File(m, {"md5", "--lower", "c:/DATA/HUGE.BIN"});
  EXPECT_EQ(r.out, hostfs::Md5sum(m.Path("drives/C/data/huge.bin")) + "\n");
  EXPECT_EQ(File(m, {"size", "C:\\data\\*.bin"}).out, "3000000\n");
  EXPECT_EQ(File(m, {"size", "C:\\data\\h*.bin"}).out, "5368709120\n");

  ASSERT_EQ(std::system(("python3 -c \"import zipfile; z=zipfile.ZipFile('" + m.Path("drives/C/data/good.zip") +
                         "','w'); z.writestr('a/b.txt','hello'); z.writestr('c.txt','x'*5000); z.close()\"")
                            .c_str()),
            0);
  r = File(m, {"unzip", "C:\\data\\good.zip", "C:\\out"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "unzipped 5005 bytes\n");
  EXPECT_EQ(hostfs::Get("drives/C/out/a/b.txt"), "hello");
  ASSERT_EQ(std::system(("python3 -c \"import zipfile; z=zipfile.ZipFile('" + m.Path("drives/C/data/evil.zip") +
                         "','w'); z.writestr('ok.txt','x'); z.writestr('../evil.txt','x'); z.close()\"")
                            .c_str()),
            0);
  r = File(m, {"unzip", "C:\\data\\evil.zip", "C:\\out2"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "UnzipToFolder failed (last error 161)\n");
  EXPECT_FALSE(hostfs::Exists("drives/C/out2"));
  EXPECT_FALSE(hostfs::Exists("drives/C/evil.txt"));

  auto set = qx::test::RunTool("qxmachine", {"set", m.Root(), "drives.D.size", "1073741824"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(File(m, {"free", "D:"}).out, "free 1073741824 total 1073741824\n");
  hostfs::Put("drives/D/f.bin", data.substr(0, 1048576));
  EXPECT_EQ(File(m, {"free", "D:\\"}).out, "free 1072693248 total 1073741824\n");
  r = File(m, {"free", "D"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Err:GetDiskSpace,路径非法,D\n");
}

// What "free" prints: the free and the total bytes.
std::pair<uint64_t, uint64_t> FreeAndTotal(const std::string& out) {
  unsigned long long free = 0, total = 0;
  EXPECT_EQ(std::sscanf(out.c_str(), "free %llu total %llu", &free, &total), 2) << out;
  return {free, total};
}

TEST(FileTool, AFreshMachinesDriveCIsItsPartition) {
  std::string root = std::filesystem::temp_directory_path().string() + "/qxmachine-XXXXXX";
  ASSERT_TRUE(mkdtemp(root.data()));
  auto init = qx::test::RunTool("qxmachine", {"init", root});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  auto free = [&root] { return qx::test::RunTool("qxdev", {"file", "free", "C:"}, {"QX_MACHINE=" + root}); };
  auto [fresh, total] = FreeAndTotal(free().out);
  EXPECT_EQ(total, 137438953472u);  // 128 GiB
  EXPECT_LT(fresh, total);          // the installed tools take room
  // Pinned to the same size the host no longer shows through: a written file takes exactly its blocks.
  ASSERT_EQ(qx::test::RunTool("qxmachine", {"set", root, "drives.C.size", "137438953472"}).exitCode, 0);
  auto [pinned, sameTotal] = FreeAndTotal(free().out);
  EXPECT_EQ(sameTotal, total);
  std::ofstream(root + "/drives/C/one.bin", std::ios::binary) << std::string(1 << 20, 'x');
  EXPECT_EQ(FreeAndTotal(free().out).first, pinned - (1 << 20));
  std::filesystem::remove_all(root);
}

TEST(FileTool, FailuresAndUsage) {
  qx::test::TempMachine m;
  auto r = File(m, {"md5", "C:\\none.bin"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "GetFileMD5 failed (last error 2)\n");
  EXPECT_EQ(File(m, {"md5", "--lower", "C:\\none.bin"}).out, std::string(32, '0') + "\n");
  EXPECT_EQ(File(m, {"size", "C:\\none*"}).out, "0\n");
  r = File(m, {"unzip", "C:\\none.zip", "C:\\out"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "UnzipToFolder failed (last error 2)\n");
  r = File(m, {"free", "Q:\\"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Err:GetDiskSpace,无法获取磁盘容量,Q:\\,3\n");
  for (std::vector<std::string> args : {std::vector<std::string>{"md5"}, {"size"}, {"unzip", "a"}, {"what"}})
    EXPECT_EQ(File(m, args).exitCode, 2);
}

}  // namespace
