// qxdev online run against the maker's server, each run a process of its own on a scaled clock:
// the selection dialog's lines and a passing run to the download page, and the instruction-set
// check of a Windows 11 24H2 image, whose processor facts a process reads once.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "maker_server.h"
#include "online_machine.h"
#include "qx/environment.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

using qx::machine::Json;
using qx::test::RunTool;
using Lines = std::vector<std::string>;

constexpr uint64_t kOnlineGiB = uint64_t{1} << 30;
const char kMd5[] = "0123456789abcdef0123456789abcdef";

Json Image(const std::string& val, const std::string& name, const std::string& arch, int build, int recommend) {
  return {{"mirror_val", val},
          {"mirror_name", name},
          {"is_recommend", recommend},
          {"mirror_index", 1},
          {"arch", arch},
          {"mirror_size", 5 * kOnlineGiB},
          {"update_time", "2024-10-08"},
          {"mirror_url", "{base}/files/x.esd"},
          {"mirror_suffix", "esd"},
          {"mirror_md5", kMd5},
          {"mirror_version", build},
          {"version", build >= 26100 ? "24H2" : "23H2"}};
}

Json System(const std::string& val, const std::string& name, const Json& images) {
  return {{"system_val", val}, {"system_name", name}, {"data", images}};
}

class QxdevOnline : public qx::test::OnMakerServer<testing::Test> {
 protected:
  // With the plain-HTTP listener the network check asks.
  static void SetUpTestSuite() { server_ = new qx::test::MakerServer("127.0.0.1:0", "", "127.0.0.1:0"); }
  void SetUp() override {
    qx::test::PrepareOnlineMachine(machine_);
    if (HasFatalFailure()) return;
    machine_.Set("clock", {{"mode", "scaled"}, {"factor", 20}});
    server_->put_data("config.json", R"({"code":200,"msg":"ok","data":{"downloadToken":"T0K3N","ReportSwitch":"1"}})");
    server_->put_data("faults.json", "[]");
    Json resources = Json::object();
    for (const char* key : {"boot", "QXWinPE_v2.3_online", "Devices_Win10x64_db", "Devices_Win10x64_7z",
                            "DaemonX64_v1.1", "DaemonX86_v1.1"})
      resources[key] = {{"file_name", std::string(key) + ".bin"},
                        {"file_size", 1024},
                        {"file_md5", "00112233445566778899aabbccddeeff"},
                        {"url", server_->url() + "/files/" + key}};
    server_->put_data("resources.json", resources.dump());
    qx::test::InstallProduct(machine_.Root(), server_);
    SetProbe();
  }
  // The network check's address: the server's plain-HTTP listener.
  void SetProbe() {
    auto r = RunTool("qxdev", {"reg", "set", "HKEY_LOCAL_MACHINE\\SOFTWARE\\QXReNewSystem", "NetworkProbeUrl", "REG_SZ",
                               server_->http_url()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  void Catalogue(const Json& systems) {
    server_->put_data("catalogue.json", Json{{"code", 200}, {"msg", "ok"}, {"result", systems}}.dump());
  }
  static qx::test::ToolResult Run(const std::vector<std::string>& steps) {
    std::vector<std::string> args = {"online", "run"};
    args.insert(args.end(), steps.begin(), steps.end());
    return RunTool("qxdev", args);
  }
  // The lines that start with one of the words, in order.
  static Lines Only(const Lines& lines, const std::vector<std::string>& words) {
    Lines out;
    for (const std::string& line : lines)
      if (std::any_of(words.begin(), words.end(), [&](const std::string& w) { return line.rfind(w + " ", 0) == 0; }))
        out.push_back(line);
    return out;
  }
  qx::test::TempMachine machine_;
};

TEST_F(QxdevOnline, TheDialogsLinesThenAPassingRunToTheDownloadPage) {
  Catalogue(
      Json::array({System("win11", "Windows 11", Json::array({Image("win11_pro_x64", "专业版", "amdx64", 22631, 0)})),
                   System("win10", "Windows 10",
                          {Image("win10_pro_x86", "专业版 32位", "x86", 19045, 0),
                           Image("win10_pro_x64", "专业版 64位", "amdx64", 19045, 1)})}));
  auto r = Run({"--until", "choice", "--select", "win10", "win10_pro_x64", "--tiles", "--confirm", "--start", "--until",
                "agreement", "--agree", "--until", "page", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string gpt = " disabled 当前系统所在硬盘是GPT，无法安装32位系统和win7系统";
  EXPECT_EQ(Only(r.OutLines(),
                 {"page", "system", "choice", "dialog", "families", "tile", "resources", "work", "row", "stat"}),
            (Lines{"page 0 page_online_renew_select_work", "system Microsoft Windows 10 Pro | C: | GPT",
                   "choice Windows 10 专业版 64位", "dialog MSG_ID_LOADING", "dialog MSG_ID_LOAD_SUCCESS",
                   "families win11 win10", "tile 0 win10_pro_x86" + gpt, "tile 1 win10_pro_x64 recommended selected",
                   "page 1 page_online_renew_env_test",
                   "resources DaemonX64_v1.1 DaemonX86_v1.1 Devices_Win10x64_7z Devices_Win10x64_db "
                   "QXWinPE_v2.3_online boot",
                   "work D:\\$$QXReNewSystem$$ pe C:\\$$QXReNewSystemPE$$", "row 1 done", "row 2 done", "row 3 done",
                   "row 4 done", "stat event_type=parameter condition_result=1 condition_cause=",
                   "page 2 page_online_renew_download"}));
}

// Another family's first image confirmed, then cancelled and a failed load closed: the choice
// changes once.
TEST_F(QxdevOnline, ConfirmedChoicesArePrintedAndAFailedLoadOnlyCloses) {
  Catalogue(Json::array(
      {System("win10", "Windows 10", Json::array({Image("win10_pro_x64", "专业版 64位", "amdx64", 19045, 1)})),
       System("win11", "Windows 11",
              {Image("win11_pro_x86", "专业版 32位", "x86", 22631, 0),
               Image("win11_home_x64", "家庭版", "amdx64", 22631, 0)})}));
  auto r = Run({"--until", "choice", "--select", "win11", "first", "--confirm", "--select", "win10", "--cancel"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Only(r.OutLines(), {"choice", "dialog", "families"}),
            (Lines{"choice Windows 10 专业版 64位", "dialog MSG_ID_LOADING", "dialog MSG_ID_LOAD_SUCCESS",
                   "families win10 win11", "choice Windows 11 家庭版", "dialog MSG_ID_LOADING",
                   "dialog MSG_ID_LOAD_SUCCESS", "families win10 win11"}));
  server_->put_data("faults.json", R"([{"path":"/Index/Winre/getMirrorList","status":500}])");
  r = Run({"--select", "win10", "--cancel"});
  server_->put_data("faults.json", "[]");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Only(r.OutLines(), {"choice", "dialog", "families"}),
            (Lines{"dialog MSG_ID_LOADING", "dialog MSG_ID_LOAD_FAILED"}))
      << "the page's own load fails too: no choice";
}

// The steps run in order: those after --until agreement run at the open agreement (a shot of the
// innermost dialog is the agreement's, the screen shows it), then --decline answers it. A --decline
// met before the agreement opens answers it as it opens.
TEST_F(QxdevOnline, StepsAfterTheAgreementOpenedRunAtItAndItsAnswerInItsPlace) {
  Catalogue(Json::array(
      {System("win10", "Windows 10", Json::array({Image("win10_pro_x64", "专业版 64位", "amdx64", 19045, 1)}))}));
  const std::string shot = machine_.Path("agreement.png"), screen = machine_.Path("screen.png");
  auto r = Run({"--until", "choice", "--start", "--until", "agreement", "120", "--shot", shot, "--screen", screen,
                "--decline", "--until", "error"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(
      Only(r.OutLines(), {"page", "shot", "screen", "error"}),
      (Lines{"page 0 page_online_renew_select_work", "page 1 page_online_renew_env_test", "shot " + shot + " 1000x670",
             "screen " + screen + " 1920x1080", "page 4 page_online_renew_error", "error 7 wnd_env_error_cancel"}));
  const Lines lines = r.OutLines();
  EXPECT_LT(std::find(lines.begin(), lines.end(), "agreement"),
            std::find(lines.begin(), lines.end(), "shot " + shot + " 1000x670"));

  r = Run({"--until", "choice", "--start", "--decline", "--until", "error"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const Lines declined = r.OutLines();
  EXPECT_EQ(Only(declined, {"error"}), (Lines{"error 7 wnd_env_error_cancel"}));
  EXPECT_EQ(std::count(declined.begin(), declined.end(), "agreement"), 1);
}

// A wait's seconds are also real seconds: a slow answer of the server, which the page waits for
// in real time, is still waited for while the scaled clock runs past the seconds.
TEST_F(QxdevOnline, AWaitGetsItsSecondsInRealTimeToo) {
  Catalogue(Json::array(
      {System("win10", "Windows 10", Json::array({Image("win10_pro_x64", "专业版 64位", "amdx64", 19045, 1)}))}));
  server_->put_data("faults.json", R"([{"path": "/Index/Winre/getOtherSourceV2", "delay_ms": 3000, "times": 1}])");
  auto r = Run({"--until", "choice", "--start", "--until", "agreement", "20", "--decline", "--until", "error"});
  server_->put_data("faults.json", "[]");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.OutLines().back(), "error 7 wnd_env_error_cancel") << r.out;
}

// A Windows 11 machine whose processor lacks SSE4.2 takes the 24H2 image the catalogue matches
// (its tile could not be chosen): check 9 fails; a 23H2 image passes it and reaches the agreement.
TEST_F(QxdevOnline, WithoutSse42TheWin11_24H2ImageFailsItsInstructionSetCheck) {
  Json leaves = {{"0x0", {7, 0x756e6547u, 0x6c65746eu, 0x49656e69u}},
                 {"0x1", {0x000906EAu, 0x00100800u, 0, 0xBFEBFBFFu}},
                 {"0x80000000", {0x80000008u, 0, 0, 0}}};
  machine_.Set("processor.cpuid", leaves);
  machine_.Set("windows.product_name", "Windows 11 Pro");
  machine_.Set("windows.build", 22631);
  machine_.Set("windows.display_version", "23H2");
  struct Row {
    const char* what;
    int build;
    Lines steps;
    std::string last;
  } rows[] = {
      {"24H2",
       26100,
       {"--until", "choice", "--start", "--until", "error"},
       "error 9 wnd_env_error_common 检测到当前电脑缺少必要指令集，无法安装win11 24h2系统"},
      {"23H2",
       22631,
       {"--until", "choice", "--start", "--until", "agreement", "--decline", "--until", "error"},
       "error 7 wnd_env_error_cancel"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Catalogue(Json::array(
        {System("win11", "Windows 11", Json::array({Image("win11_pro_x64", "专业版", "amdx64", row.build, 1)}))}));
    auto r = Run(row.steps);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_FALSE(r.OutLines().empty());
    EXPECT_EQ(r.OutLines().back(), row.last) << r.out;
  }
}

// The dashboard as the main window holds it: a window base at its monitor's scale, its page given
// the figures of the first sample.
TEST(QxdevOnlineDashboard, TakesItsMonitorsScaleAndPrintsWhatThePageWasGiven) {
  qx::test::TempMachine machine(Json{{"monitors", Json::array({{{"width", 1920}, {"height", 1080}, {"dpi", 144}}})}});
  const std::string shot = machine.Path("dashboard.png");
  auto r = RunTool("qxdev", {"online", "dashboard", "--shot", shot});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  Lines functions;
  for (const std::string& line : r.OutLines()) functions.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(functions, (Lines{"updateCpuData", "updateGpuData", "updateMemoryData", "updateDiskChartData",
                              "updateNetworkChartData"}));
  // Its width and height, big-endian in the PNG's header.
  std::ifstream png(shot, std::ios::binary);
  unsigned char header[24] = {};
  ASSERT_TRUE(png.read(reinterpret_cast<char*>(header), sizeof header));
  auto at = [&header](int i) { return header[i] << 24 | header[i + 1] << 16 | header[i + 2] << 8 | header[i + 3]; };
  EXPECT_EQ(at(16), 880 * 3 / 2);
  EXPECT_EQ(at(20), 560 * 3 / 2);
}

}  // namespace
