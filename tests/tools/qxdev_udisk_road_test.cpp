// qxdev udisk road against the maker's server on a scaled clock: the page a road meets is what it
// reports, whenever the road meets it.
#include <gtest/gtest.h>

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

// Below the 8 GiB the work folder needs.
constexpr uint64_t kSmallDrive = uint64_t{6} << 30;

class QxdevUdiskRoad : public qx::test::OnMakerServer<testing::Test> {
 protected:
  static void SetUpTestSuite() { server_ = new qx::test::MakerServer("127.0.0.1:0", "", "127.0.0.1:0"); }
  // The program installed against the server, the system's modules, an 8 GiB stick on the USB bus
  // (PhysicalDrive1), and the catalogue's one image.
  void SetUp() override {
    qx::test::PrepareOnlineMachine(machine_);
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(
        qx::toolsinstall::InstallModules(qx::test::BinDir() + "/system32", qx::environment::SystemDirectory(), &error))
        << error;
    machine_.Set("clock", {{"mode", "scaled"}, {"factor", 20}});
    server_->put_data("config.json", R"({"code":200,"msg":"ok","data":{"downloadToken":"T0K3N","ReportSwitch":"1"}})");
    server_->put_data("faults.json", "[]");
    Json image = {{"mirror_val", "win10_pro_x64"},
                  {"mirror_name", "专业版"},
                  {"is_recommend", 1},
                  {"mirror_index", 1},
                  {"arch", "amdx64"},
                  {"mirror_size", 1 << 20},
                  {"update_time", "2024-10-08 10:00:00"},
                  {"mirror_url", server_->url() + "/files/win10.esd"},
                  {"mirror_suffix", "esd"},
                  {"mirror_md5", "0123456789abcdef0123456789abcdef"},
                  {"mirror_version", 19045},
                  {"version", "22H2"}};
    Json system = {{"system_val", "win10"}, {"system_name", "Windows 10"}, {"data", Json::array({image})}};
    server_->put_data("catalogue.json", Json{{"code", 200}, {"msg", "ok"}, {"result", Json::array({system})}}.dump());
    auto r = RunTool("qxmachine", {"install", machine_.Root(), "--server", server_->url(), "--server-data",
                                   server_->data_dir(), "--probe", server_->http_url(), "--program"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    r = RunTool("qxmachine", {"disk", "add", machine_.Root(), "--size", "8G", "--removable", "--bus", "usb"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  qx::test::TempMachine machine_;
};

// No fixed drive has the room for the work folder: the download fails as soon as it starts, often
// before the road first looks at the page after the stick's preparation.
TEST_F(QxdevUdiskRoad, AnErrorPageMetRightAfterThePreparationIsReported) {
  machine_.Set("drives", {{"C", {{"size", kSmallDrive}}}, {"D", {{"size", kSmallDrive}, {"fs", "NTFS"}}}});
  auto r = RunTool("qxdev", {"udisk", "road", "1"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const Lines lines = r.OutLines();
  ASSERT_FALSE(lines.empty()) << r.err;
  EXPECT_EQ(lines.front(), "prepared pe=E: data=F:") << r.out;
  EXPECT_EQ(lines.back(), "error-page kind 1") << r.out;
  EXPECT_EQ(r.err.find("not prepared"), std::string::npos) << r.err;
}

}  // namespace
