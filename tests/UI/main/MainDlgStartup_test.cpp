// The main window's start-up against the maker's server: the server's "Toolbox" switch, the start
// flag, the start-up timer's dialogs and ready flag, and the network adapters' statistics.
#include <gtest/gtest.h>

#include "BLLUserMgr.h"
#include "ServiceSettings.h"
#include "main_support.h"
#include "maker_server.h"
#include "qx/clock.h"
#include "vendor_modules.h"

#include <chrono>
#include <thread>

namespace maintest {
namespace {

using qx::machine::Json;

const char kWifi[] = R"({"instance_id": "PCI\\VEN_8086&DEV_2723\\01", "class": "Net", "description": "Wi-Fi 6 AX200",
  "hardware_ids": ["PCI\\VEN_8086&DEV_2723&SUBSYS_00848086", "PCI\\VEN_8086&DEV_2723"]})";
const char kVirtual[] = R"({"instance_id": "ROOT\\NET\\0000", "class": "Net", "description": "WAN Miniport"})";
const char kUsb[] = R"({"instance_id": "USB\\VID_0BDA&PID_8153\\0001", "class": "Net", "description": "USB GbE"})";

class MainDlgStartupTest : public qx::test::OnMakerServer<InstalledMainWndTest> {
 protected:
  void SetUp() override {
    MainWndTest::SetUp();
    machine_.Set("modules", qx::test::MissingVendorModules());
    qx::test::InstallProduct(machine_.Root(), server_);
    Forget();
    machine_.Set("devices", Json::array({Json::parse(kWifi)}));
  }
  static void Toolbox(const char* value) {
    Json config = {{"code", 200},
                   {"msg", "ok"},
                   {"data", {{"LatestVersion", "350"}, {"ForceUpdate", "0"}, {"ReportSwitch", "1"}}}};
    if (value) config["data"]["Toolbox"] = value;
    server_->put_data("config.json", config.dump());
  }
  // Makes the window and runs its start-up until the timer's dialog, which `answer` closes;
  // the dialog's layout name.
  static std::wstring StartUp(CMainDlg*& dlg, const wchar_t* answer = L"btn_close") {
    std::wstring opened;
    for (const wchar_t* layout : {L"LAYOUT:XML_DLG_WELCOME", L"LAYOUT:XML_DLG_SUCCESS"})
      drv::OnModal(layout, {[&opened, layout, answer] {
                     opened = layout;
                     EXPECT_TRUE(CMainDlg::Instance()->IsReady()) << "ready before the dialog";
                     EXPECT_TRUE(IsWindowVisible(CMainDlg::Instance()->m_hWnd));
                     EXPECT_TRUE(drv::Click(answer));
                   }});
    // Without a network adapter the result dialog shows the network notice first.
    drv::OnModal(L"LAYOUT:XML_DLG_ERROR_NETWORK", {[] { EXPECT_TRUE(drv::Click(L"btn_close")); }});
    dlg = CMainDlg::CreateMainWindow();
    EXPECT_TRUE(Until([&] { return !opened.empty(); }));
    drv::PumpUntilIdle();
    drv::ClearSteps();
    return opened;
  }

  // The device events the server has received, in order.
  static std::vector<Json> DeviceEvents() {
    std::vector<Json> events;
    for (const auto& line : qx::test::JsonLines(server_->data_dir() + "/stats.jsonl"))
      if (line.is_object() && line.value("content", Json()).is_object() &&
          line["content"].value("type", "") == "user_device")
        events.push_back(line["content"]);
    return events;
  }
};

TEST_F(MainDlgStartupTest, TheToolboxSwitchAndTheStartFlagChooseTheButtonAndThePage) {
  struct Case {
    const char* what;
    const char* toolbox;  // null: the server has no such value
    const wchar_t* flag;
    bool buttonShown;
    int page;
    const wchar_t* dialog;
  } cases[] = {
      {"/success with \"1x\": the toolbox page", "1x", L"/success", true, 2, L"LAYOUT:XML_DLG_SUCCESS"},
      {"/success with \"0\": hidden, online", "0", L"/success", false, 0, L"LAYOUT:XML_DLG_SUCCESS"},
      {"/success with an empty value", "", L"/success", true, 0, L"LAYOUT:XML_DLG_SUCCESS"},
      {"/success without the value", nullptr, L"/success", true, 0, L"LAYOUT:XML_DLG_SUCCESS"},
      {"no flag with \"1\": online", "1", L"", true, 0, L"LAYOUT:XML_DLG_WELCOME"},
      {"/failed1 shows the welcome", "1", L"/failed1", true, 0, L"LAYOUT:XML_DLG_WELCOME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Toolbox(c.toolbox);
    Forget();
    GlobalParamsMgr::GetInstance().SetStartFlag(c.flag);
    CMainDlg* dlg = nullptr;
    EXPECT_EQ(StartUp(dlg), c.dialog);
    EXPECT_EQ(Tab(L"tabctrl_main")->GetCurSel(), c.page);
    EXPECT_EQ(W(L"btn_navigation_toolbox")->IsVisible() != FALSE, c.buttonShown);
    EXPECT_EQ(W(L"btn_navigation_toolbox")->IsChecked() != FALSE, c.page == 2);
    EXPECT_EQ(W(L"btn_navigation_online_renew")->IsChecked() != FALSE, c.page == 0);
    // The result dialog without its advert page ends the program; the welcome dialog does not.
    EXPECT_EQ(DropQuit(), std::wstring(c.flag) == L"/success");
    delete dlg;
    drv::PumpUntilIdle();
  }
}

TEST_F(MainDlgStartupTest, WithoutTheUserModuleTheWindowStillStartsOnTheOnlinePage) {
  Json modules = Json::array();
  for (const char* name : {"WvUser.dll", "WvHotPlug.dll", "dk.dll", "catchhelper.dll", "node.dll"})
    modules.push_back({{"name", name}, {"missing", true}});
  machine_.Set("modules", modules);
  Forget();
  GlobalParamsMgr::GetInstance().SetStartFlag(L"/success");
  CMainDlg* dlg = nullptr;
  EXPECT_EQ(StartUp(dlg), L"LAYOUT:XML_DLG_SUCCESS");
  EXPECT_EQ(Tab(L"tabctrl_main")->GetCurSel(), 0);
  EXPECT_TRUE(W(L"btn_navigation_toolbox")->IsVisible());
}

TEST_F(MainDlgStartupTest, TheNetworkAdaptersGoToTheStatistics) {
  struct Case {
    const char* what;
    std::vector<const char*> devices;
    Json want;  // the event's ext_data; null: no event
  } cases[] = {
      {"one with hardware ids, one without",
       {kWifi, kUsb},
       {{"event_type", "device"},
        {"network_1", "Wi-Fi 6 AX200"},
        {"network_1_Id", "PCI\\VEN_8086&DEV_2723&SUBSYS_00848086"},
        {"network_2", "USB GbE"}}},
      {"the other order",
       {kUsb, kWifi},
       {{"event_type", "device"},
        {"network_1", "USB GbE"},
        {"network_2", "Wi-Fi 6 AX200"},
        {"network_2_Id", "PCI\\VEN_8086&DEV_2723&SUBSYS_00848086"}}},
      {"no PCI or USB adapter: nothing sent", {kVirtual}, nullptr},
  };
  Toolbox("1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json devices = Json::array();
    for (const char* d : c.devices) devices.push_back(Json::parse(d));
    machine_.Set("devices", devices);
    Forget();
    const size_t before = DeviceEvents().size();
    CMainDlg* dlg = nullptr;
    StartUp(dlg);
    delete dlg;
    drv::PumpUntilIdle();
    Forget();  // the sender posts what it holds
    std::vector<Json> events = DeviceEvents();
    Json sent = events.size() > before ? events.back() : Json();
    if (c.want.is_null()) {
      EXPECT_TRUE(sent.is_null()) << sent.dump();
      continue;
    }
    EXPECT_EQ(sent.value("window", ""), "MainWnd");
    EXPECT_EQ(sent.value("button", "x"), "");
    EXPECT_EQ(sent["ext_data"], c.want) << sent.dump();
  }
}

}  // namespace
}  // namespace maintest
