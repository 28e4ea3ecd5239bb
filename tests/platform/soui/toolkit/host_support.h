// Hosts on the headless back end for tests: a fixture that records events, a dialog and an
// owner whose handlers the tests set.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "SDriver.h"
#include "qx/soui.h"
#include "toolkit_support.h"

namespace toolkittest {

namespace drv = SOUI::testing;

class HostTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    drv::Events().clear();
    drv::RecordEvents(true);
  }
  void TearDown() override {
    drv::RecordEvents(false);
    drv::PumpUntilIdle();
    ToolkitTest::TearDown();
  }
  // A shown host of the layout's root children at (x, y).
  static void Show(SHostWnd& host, const std::string& children, int x = 100, int y = 100) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(("<SOUI width='400' height='300'><root>" + children + "</root></SOUI>").c_str()));
    ASSERT_TRUE(host.InitFromXml(doc.child("SOUI")));
    ASSERT_NE(host.Create(nullptr, x, y), nullptr);
    ShowWindow(host.m_hWnd, SW_SHOW);
    drv::PumpUntilIdle();
  }
  static std::vector<std::pair<std::wstring, int>> Fired() {
    auto e = drv::Events();
    drv::Events().clear();
    return e;
  }
  static POINT Centre(SHostWnd& host, const wchar_t* name) {
    RECT rc = host.FindChildByName(name)->GetWindowRect();
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(host.m_hWnd, &pt);
    return pt;
  }
};

using Ev = std::vector<std::pair<std::wstring, int>>;


class Dialog : public SHostDialog {
 public:
  std::function<void(Dialog*)> onInit;
  std::function<void(Dialog*)> onOk;
  bool OnInit(HWND, LPARAM) {
    if (onInit) onInit(this);
    return true;
  }
  void OnOk() {
    if (onOk) onOk(this);
  }
  EVENT_MAP_BEGIN()
  EVENT_NAME_COMMAND(L"btn_ok", OnOk)
  EVENT_MAP_END()
  LRESULT OnEnd(UINT, WPARAM wParam, LPARAM) {
    EndDialog(static_cast<INT_PTR>(wParam));
    return 0;
  }
  BEGIN_MSG_MAP_EX(Dialog)
  MSG_WM_INITDIALOG(OnInit)
  MESSAGE_HANDLER_EX(WM_APP + 1, OnEnd)
  CHAIN_MSG_MAP(SHostDialog)
  END_MSG_MAP()
  // The layout is given before DoModal.
  void Layout() {
    pugi::xml_document doc;
    doc.load_string("<SOUI width='200' height='100'><root><button name='btn_ok' pos='10,10' size='80,30'/></root></SOUI>");
    InitFromXml(doc.child("SOUI"));
  }
};

class Owner : public SHostWnd {
 public:
  std::function<void()> onOpen;
  void OnOpen() {
    if (onOpen) onOpen();
  }
  EVENT_MAP_BEGIN()
  EVENT_NAME_COMMAND(L"btn_open", OnOpen)
  EVENT_MAP_END()
};


}  // namespace toolkittest
