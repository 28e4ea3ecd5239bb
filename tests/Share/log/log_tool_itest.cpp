#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "console_log.h"
#include "qx/testing.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

using qx::test::RunTool;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The line of tools/qxdev/log.cpp that holds the statement.
std::string SourceLine(const std::string& statement) {
  std::ifstream in(qx::test::SourceDir() + "/tools/qxdev/log.cpp");
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (line.find(statement) != std::string::npos) return std::to_string(n);
  }
  return "?";
}

// The program folder is C:\QX on the machine's own drive, so the log stays inside the machine.
class QxdevLog : public testing::Test {
 protected:
  QxdevLog()
      : machine_({{"mounts", qx::machine::Json::array()}, {"program_folder", "C:\\QX"}}),
        env_("QX_MACHINE=" + machine_.Root()),
        log_(machine_.Path("drives/C/QX/logs/QXLog.log")) {}

  qx::test::TempMachine machine_;
  std::string env_;
  std::string log_;
};

TEST_F(QxdevLog, WriteGivesOneLinePerStatement) {
  auto r = RunTool("qxdev", {"log", "write", "3", "text"}, {env_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunTool("qxdev", {"log", "write", "1", "文件"}, {env_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string at = "\\]\\[info\\]\\[log\\.cpp:" + SourceLine("QXLOG_INFO(L\"{} {}\"") + "\\] ";
  const std::string stamp = "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}";
  std::regex form(stamp + at + "text 1\r\n" + stamp + at + "text 2\r\n" + stamp + at + "text 3\r\n" + stamp + at +
                  "\xE6\x96\x87\xE4\xBB\xB6 1\r\n");
  std::string text = Slurp(log_);
  EXPECT_TRUE(std::regex_match(text, form)) << text;
}

TEST_F(QxdevLog, FlowBracketsKeepTheirBlanks) {
  auto r = RunTool("qxdev", {"log", "flow", "在线重装 系统选择 开始"}, {env_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string text = Slurp(log_);
  const std::string begin =
      "[trace][log.cpp:" + SourceLine("===BEGIN===") + "] ===BEGIN=== 在线重装 系统选择 开始 ===BEGIN=== \r\n";
  const std::string end =
      "[trace][log.cpp:" + SourceLine("===END===") + "] ===END=== 在线重装 系统选择 开始 ===END=== \r\n";
  ASSERT_EQ(text.size(), 2 * 25 + begin.size() + end.size()) << text;
  EXPECT_EQ(text.substr(25, begin.size()), begin);
  EXPECT_EQ(text.substr(50 + begin.size()), end);
}

TEST(QxdevLogConsole, ShowsTheLineAndTheExitText) {
  qx::test::TempMachine machine;
  auto r = RunTool("qxdev", {"log", "console", "hello & goodbye"}, {"QX_MACHINE=" + machine.Root()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto lines = qx::test::WaitForConsoleLines(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "title: qxdev.exe调试窗口");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[log\]\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]\[log\.cpp:)" +
                                                    SourceLine("BLLLog::Log(") + R"(\] hello & goodbye)")))
      << lines[1];
  EXPECT_EQ(lines[2], "主进程已结束!");
}

TEST(QxdevLogOnAFullDrive, LosesTheLinesPastTheQuotaAndEndsWell) {
  qx::test::TempMachine machine(
      qx::machine::Json::parse(R"({"mounts": [], "program_folder": "D:\\QX", "drives": {"D": {"size": 65536}}})"));
  auto r = RunTool("qxdev", {"log", "write", "5000", "text"}, {"QX_MACHINE=" + machine.Root()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string text = Slurp(machine.Path("drives/D/QX/logs/QXLog.log"));
  EXPECT_LE(text.size(), 65536u);
  // Whole lines from the first on, one after another to the end, and not all of them.
  std::regex line(R"(\[[^\r\n]*\] text (\d+)\r\n)");
  size_t at = 0;
  int count = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    ASSERT_EQ(static_cast<size_t>(it->position()), at);
    ASSERT_EQ(std::stoi((*it)[1]), ++count);
    at += static_cast<size_t>(it->length());
  }
  EXPECT_EQ(at, text.size());
  EXPECT_GT(count, 100);
  EXPECT_LT(count, 5000);
}

TEST_F(QxdevLog, Usage) {
  EXPECT_EQ(RunTool("qxdev", {"log", "write", "x", "text"}, {env_}).exitCode, 2);
  EXPECT_EQ(RunTool("qxdev", {"log", "nothing"}, {env_}).exitCode, 2);
}

}  // namespace
