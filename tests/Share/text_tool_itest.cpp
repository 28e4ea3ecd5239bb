// qxdev text against the host's iconv, and the text family's demonstration.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qx/testing.h"
#include "run_tool.h"

namespace {

// iconv -f UTF-8 -t CP<page> of the text; empty when iconv refuses it.
std::string Iconv(unsigned page, const std::string& utf8) {
  char name[] = "/tmp/qxiconv-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "";
  close(fd);
  std::ofstream(name, std::ios::binary) << utf8;
  std::string command = "iconv -f UTF-8 -t CP" + std::to_string(page) + " " + name;
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) out.clear();
  }
  unlink(name);
  return out;
}

// "D6 D0 61\n" to its bytes; a stray character spoils the result.
std::string Unhex(const std::string& text) {
  std::string bytes;
  std::istringstream in(text);
  std::string pair;
  while (in >> pair) bytes.push_back(pair.size() == 2 ? static_cast<char>(std::stoi(pair, nullptr, 16)) : '!');
  return bytes;
}

TEST(TextTool, EncodesAsIconvDoes) {
  qx::test::TempMachine machine;
  const std::string env = "QX_MACHINE=" + machine.Root();
  const std::pair<unsigned, std::string> samples[] = {
      {936, "中文abc，简体汉字：龘"},
      {950, "中文abc，繁體漢字：龘"},
      {1252, "Café Ünïcødé € – “quotes” ÿ"},
      {850, "Café Ünïcødé ½ ÿ ß ░▒▓"},
  };
  for (const auto& [page, text] : samples) {
    SCOPED_TRACE(page);
    std::string expected = Iconv(page, text);
    ASSERT_FALSE(expected.empty());
    auto encoded = qx::test::RunTool("qxdev", {"text", "encode", std::to_string(page), text}, {env});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    EXPECT_EQ(Unhex(encoded.out), expected);
    ASSERT_EQ(encoded.out.back(), '\n');
    encoded.out.pop_back();
    auto decoded = qx::test::RunTool("qxdev", {"text", "decode", std::to_string(page), encoded.out}, {env});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(decoded.out, text + "\n");
  }
}

TEST(TextTool, Demonstration) {
  std::string dir = std::filesystem::temp_directory_path().string() + "/qxtext-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir.data()));
  std::filesystem::remove(dir);  // qxmachine init makes it
  auto init = qx::test::RunTool("qxmachine", {"init", dir, "--acp", "936", "--oemcp", "936"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  const std::string env = "QX_MACHINE=" + dir;
  struct Line {
    std::vector<std::string> args;
    std::string out;
    std::string err;  // what stderr begins with
    int exitCode;
  };
  const Line lines[] = {
      {{"text", "encode", "936", "中文abc"}, "D6 D0 CE C4 61 62 63\n", "", 0},
      {{"text", "decode", "936", "D6D0CEC4"}, "中文\n", "", 0},
      {{"text", "encode", "65001", "中文abc"}, "E4 B8 AD E6 96 87 61 62 63\n", "", 0},
      {{"text", "decode", "65001", "E4 B8 AD 61"}, "中a\n", "", 0},
      {{"text", "encode", "1252", "é中"}, "E9 3F\n", "", 0},
      {{"text", "encode", "12345", "abc"}, "", "Err:WideByte2Acsi,无法获取转换大小,87\n", 1},
      {{"text", "decode", "12345", "61"}, "", "Err:Acsi2WideByte,无法获取转换大小,87\n", 1},
      {{"text", "encode", "936"}, "", "usage: qxdev text ", 2},
      {{"text", "decode", "936", "D6D"}, "", "usage: qxdev text ", 2},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.args[1] + " " + line.args[2]);
    auto r = qx::test::RunTool("qxdev", line.args, {env});
    EXPECT_EQ(r.out, line.out);
    EXPECT_EQ(r.err.substr(0, line.err.size()), line.err);
    if (line.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.exitCode, line.exitCode);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
