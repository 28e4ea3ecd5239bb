#include "uikit_support.h"

#include <fstream>
#include <sstream>

#include "http/HttpClient.h"
#include "qx/trust.h"

namespace uikittest {

std::string Picture(const std::vector<std::string>& args, const std::string& name) {
  std::string path = drawtest::TempDir() + "/" + name;
  std::vector<std::string> argv{"convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path);
  EXPECT_EQ(drawtest::Exec(argv).code, 0) << path;
  std::vector<uint8_t> bytes = drawtest::ReadHost(path);
  return std::string(bytes.begin(), bytes.end());
}

int ConnectionsTo(const std::string& url) {
  int port = std::stoi(url.substr(url.rfind(':') + 1));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  int n = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    n += state == "01" && std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16) == port;
  }
  return n;
}

BOOL ImageHost::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                     DWORD dwMsgMapID) {
  if (uMsg == WM_ASYNC_IMAGE_LOADED) {
    ++loaded;
    delivered += SImageWndEx::RouteImageLoaded(this, lParam) ? 1 : 0;
    lResult = 0;
    return TRUE;
  }
  return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

qx::test::MakerServer* UiKitTest::server_ = nullptr;
std::string UiKitTest::avatar_;

void UiKitTest::SetUpTestSuite() {
  server_ = new qx::test::MakerServer();
  avatar_ = Picture({"-size", "96x96", "xc:#2F97FF"}, "avatar.png");
  server_->put_file("avatar.png", avatar_);
}

void UiKitTest::TearDownTestSuite() {
  delete server_;
  server_ = nullptr;
}

void UiKitTest::SetUp() {
  drawtest::WithGdiplus::SetUp();
  app_ = std::make_unique<SApplication>(factory_.render, GetModuleHandleW(nullptr), L"TestHost");
  RegisterUiKit(app_.get());
}

void UiKitTest::TearDown() {
  SOUI::testing::PumpUntilIdle();
  app_.reset();
  async_http_client::SetDefaultCaInfo("");
  drawtest::WithGdiplus::TearDown();
}

size_t UiKitTest::Requests(const std::string& query) {
  size_t n = 0;
  for (const auto& entry : server_->log()) {
    std::string target = entry.value("target", "");
    n += target.rfind("/files/avatar.png", 0) == 0 && target.find(query) != std::string::npos;
  }
  return n;
}

void UiKitTest::TrustServer() {
  std::string error;
  ASSERT_EQ(qx::trust::Add(machine_.Root(), server_->ca_file(), &error), qx::trust::AddResult::kAdded) << error;
  async_http_client::SetDefaultCaInfo(server_->ca_file());
}

void UiKitTest::Show(ImageHost& host, const std::string& attributes) {
  std::string xml =
      "<SOUI width='200' height='120'><root colorBkgnd='#FFFFFF'>"
      "<imgex name='img' pos='0,0' size='64,64' colorBkgnd='#FF0000' " +
      attributes + "/><button name='btn' pos='100,0' size='60,30'/></root></SOUI>";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  ASSERT_TRUE(host.InitFromXml(doc.child("SOUI")));
  ASSERT_NE(host.Create(nullptr, 0, 0, 0, 0), nullptr);
  ShowWindow(host.m_hWnd, SW_SHOW);
  SOUI::testing::PumpUntilIdle();
}

}  // namespace uikittest
