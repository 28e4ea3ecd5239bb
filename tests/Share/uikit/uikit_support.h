// The UI kit's tests: GDI+ started, a toolkit application with the kit registered, the maker's
// server with a picture, pictures made by ImageMagick.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SApp.h"
#include "SDriver.h"
#include "SHostWnd.h"
#include "draw_support.h"
#include "maker_server.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "uikit/LoadFile.h"
#include "uikit/SImageWndEx.h"
#include "uikit/UiKit.h"

namespace uikittest {

using namespace SOUI;

// A picture made by ImageMagick (convert ARGS into a file of that name) and its bytes.
std::string Picture(const std::vector<std::string>& args, const std::string& name);

// Established connections of this machine's network to the server of https://HOST:PORT.
int ConnectionsTo(const std::string& url);

// Counts the pictures' messages and hands each to its control the way a host should.
class ImageHost : public SHostWnd {
 public:
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;
  int loaded = 0;
  int delivered = 0;
};

class UiKitTest : public drawtest::WithGdiplus {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;
  static std::string Url(const std::string& query = "") {
    return server_->url() + "/files/avatar.png" + (query.empty() ? "" : "?" + query);
  }
  // The server's requests for the picture whose target holds `query`.
  static size_t Requests(const std::string& query);
  // Adds the server's CA to the machine's roots (WinINet) and as the process-wide CA (libcurl).
  void TrustServer();
  // A shown host with one "imgex" named img and the given attributes, at 0,0 of a 200 x 120 root.
  void Show(ImageHost& host, const std::string& attributes);

  static qx::test::MakerServer* server_;
  static std::string avatar_;  // 96 x 96 #2F97FF
  qx::test::TempMachine machine_;
  drawtest::Factory factory_;
  std::unique_ptr<SApplication> app_;
};

}  // namespace uikittest
