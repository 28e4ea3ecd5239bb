// The download report against the maker's server: what arrives, in which order, signed how.
#include "DownloadLogHelper.h"

#include <gtest/gtest.h>

#include <fstream>

#include "BLLUserMgr.h"
#include "ProductConfig.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "maker_fixture.h"
#include "qx/testing.h"

namespace {

class DownloadLog : public qx::test::WithMakerServer {
 protected:
  void Start(const std::string& ua) {
    server_->put_data("config.json", R"({"code":200,"data":{"downloadUA":")" + ua +
                                         R"(","downloadToken":"T0K3N","ReportSwitch":"0"}})");
    server_->put_data("faults.json", "[]");
    std::remove((server_->data_dir() + "/downloadlogs.jsonl").c_str());
    qx::test::InstallProduct(machine_.Root(), server_);
    ServiceSettings::Reset();
    CBLLUserMgr::Release();
    ASSERT_TRUE(InitUserMgrFromSettings());
    UserMgrTexts t = CBLLUserMgr::Instance()->Texts();
    ASSERT_TRUE(CBLLUserMgr::Instance()->Start(nullptr, t, false, false));
  }
  void TearDown() override {
    CBLLUserMgr::Release();
    ServiceSettings::Reset();
  }
  qx::test::TempMachine machine_;
};

TEST_F(DownloadLog, ReportsArriveSignedWithTheirFieldsAsTexts) {
  Start("QXTest/1.0");
  DownloadLogHelper::UploadDownloadLog("https://h/a.esd", "xl", 0, 100, 200, 5, 404);
  DownloadLogHelper::UploadDownloadLog("https://h/a.esd", "http", 10, 100, 200, 10, 200);
  auto lines = qx::test::JsonLines(server_->data_dir() + "/downloadlogs.jsonl");
  ASSERT_EQ(lines.size(), 2u);
  const auto& data = lines[0]["data"];
  EXPECT_EQ(data["download_mode"], "xl");
  EXPECT_EQ(data["file_size"], "0");
  EXPECT_EQ(data["status"], "404");
  EXPECT_EQ(data["m_id"].get<std::string>().size(), 35u);
  EXPECT_EQ(lines[0]["source_sys"], "119350001");
  EXPECT_NE(lines[0]["data"]["nonce_str"], lines[1]["data"]["nonce_str"]);
  EXPECT_EQ(lines[0]["user_agent"],
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/58.0.3029.110 Safari/537.3 QXTest/1.0");
  std::string body = DownloadLogHelper::BuildBody("u", "http", 1, 2, 3, 4, 5, "m", "v", "K");
  auto parsed = nlohmann::json::parse(body);
  EXPECT_EQ(body.rfind(R"({"data":"{\"download_mode\":\"http\",\"downloaded_size\":\"4\",\"end_time\":\"3\",)", 0), 0u);
}

TEST_F(DownloadLog, AnEmptyAgentEndsInTheBlank) {
  Start("");
  DownloadLogHelper::UploadDownloadLog("https://h/a", "http", 1, 1, 2, 1, 200);
  auto lines = qx::test::JsonLines(server_->data_dir() + "/downloadlogs.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  // The trailing blank is sent; a server drops it, as HTTP has header values end without blanks.
  std::string ua = lines[0]["user_agent"];
  EXPECT_EQ(ua.substr(ua.size() - 12), "Safari/537.3");
}

TEST_F(DownloadLog, FailuresAreOnlyLogged) {
  Start("x");
  server_->put_data("faults.json", R"([{"path": "/logs/resource/downloadlogs", "status": 500}])");
  DownloadLogHelper::UploadDownloadLog("https://h/a", "http", 1, 1, 2, 1, 200);
  // The suite's earlier reports went to the same address, and the server logs after answering.
  auto refused = [](const nlohmann::json& e) {
    return e.value("target", "") == "/logs/resource/downloadlogs" && e.value("status", 0) == 500;
  };
  EXPECT_FALSE(server_->await_log(refused).is_null());
  // A closed port: the transfer fails, the call returns.
  WritePrivateProfileStringW(L"Service", L"log_base", L"https://127.0.0.1:1/", GetServiceIniPath().c_str());
  ServiceSettings::Reset();
  DownloadLogHelper::UploadDownloadLog("https://h/a", "http", 1, 1, 2, 1, 200);
  EXPECT_TRUE(qx::test::JsonLines(server_->data_dir() + "/downloadlogs.jsonl").empty());
}

}  // namespace
