// A wWinMain program (build/bin/qx-winhost) started as Windows starts one: its command tail by the
// C runtime's rules, its arguments; QX_DRIVER driving its windows and never reaching its children;
// QX_FRAME_LOG noting its top-level windows' first frames.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qx/machine.h"
#include "qx/testing.h"

namespace fs = std::filesystem;

namespace {

// Starts a command line and waits for its end (120 s at most); its exit code, or -1.
int RunLine(std::wstring line) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

std::vector<qx::machine::Json> Records() {
  std::ifstream in(qx::machine::HostPath("out/winhost.jsonl"));
  std::vector<qx::machine::Json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(qx::machine::Json::parse(line));
  return lines;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A host environment entry for the children started while it lives.
class HostEnv {
 public:
  HostEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~HostEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

class WinMainTest : public testing::Test {
 protected:
  qx::test::TempMachine machine_;
};

TEST_F(WinMainTest, TheTailIsTheCommandLineAfterTheProgramNameAndItsBlanks) {
  struct Case {
    const wchar_t* line;
    const char* tail;
    int exit;
  } cases[] = {
      {L"qx-winhost --exit 4", "--exit 4", 4},
      {L"qx-winhost   \t--exit   5  ", "--exit   5  ", 5},
      {L"\"C:\\Program Files\\QXReNewSystem\\bin\\qx-winhost\" --exit 6", "--exit 6", 6},
      {L"\"qx-winhost\"  --exit 7", "--exit 7", 7},
      {L"qx-winhost --exit \"8\"", "--exit \"8\"", 8},
      {L"qx-winhost /success", "/success", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qx::machine::Json(std::string(c.tail)).dump());
    fs::remove(qx::machine::HostPath("out/winhost.jsonl"));
    EXPECT_EQ(RunLine(c.line), c.exit);
    auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["cmdline"], c.tail);
    EXPECT_EQ(records[0]["show"], SW_SHOWDEFAULT);
    EXPECT_EQ(records[0]["module"], true);
    EXPECT_EQ(records[0]["prev"], "null");
  }
}

TEST_F(WinMainTest, ADriverFileDrivesTheWindowsAndNoChildSeesIt) {
  const std::string steps = machine_.Path("steps.txt"), frames = machine_.Path("frames.log");
  std::ofstream(steps) << "wait-shown \"Win Host\" 10000\n"
                          "click btn_dialog\n"
                          "in-modal \"Host Dialog\"\n"
                          "shot out/dialog.png\n"
                          "click btn_ok\n"
                          "end\n"
                          "click btn_quit\n";
  {
    HostEnv driver("QX_DRIVER", steps);
    HostEnv frameLog("QX_FRAME_LOG", frames);
    EXPECT_EQ(RunLine(L"qx-winhost"), 3);  // btn_quit's WM_QUIT
    EXPECT_EQ(RunLine(L"qx-winhost --spawn"), 0);
  }
  auto records = Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0]["driver_in_env"], true);
  EXPECT_EQ(records[1]["dialog"], IDOK);
  EXPECT_EQ(records[2]["driver_in_env"], true);   // the parent, started with it
  EXPECT_EQ(records[3]["driver_in_env"], false);  // its child
  const std::string log = Slurp(machine_.Path("out/driver.log"));
  const std::string png = machine_.Path("out/dialog.png");
  for (const std::string& line :
       std::vector<std::string>{"1: ok\n", "2: click btn_dialog\n", "3: in-modal \"Host Dialog\"\n",
                                "4: shot " + png + " 200x120\n", "5: ok\n", "3: closed\n", "7: ok\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(png));

  // One line per top-level window, at its first frame, in time order.
  std::istringstream lines(Slurp(frames));
  std::vector<std::string> titles;
  unsigned long long last = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    unsigned long long ns = 0;
    std::string cls, title;
    words >> ns >> cls;
    std::getline(words, title);
    EXPECT_GE(ns, last);
    last = ns;
    EXPECT_EQ(cls, "QxWinHost");
    titles.push_back(title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{" Win Host", " Host Dialog"}));
}

}  // namespace
