// Hosts on the headless back end for tests: a fixture that records events, a dialog and an
// owner whose handlers the tests set.
#pragma once
#include <ole2.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "SDriver.h"
#include "qx/soui.h"
#include "toolkit_support.h"

namespace toolkittest {

namespace drv = SOUI::testing;

// A file in the test temp folder that no other test program writes: the toolkit programs run
// headless and on a display at the same time.
inline std::string OwnTempFile(const std::string& name) {
  return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

class HostTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    drv::Events().clear();
    drv::RecordEvents(true);
  }
  void TearDown() override {
    drv::RecordEvents(false);
    drv::ClearSteps();  // a failed test's steps must not run in the next one
    drv::PumpUntilIdle();
    ToolkitTest::TearDown();
  }
  // A shown host from a whole <SOUI> text, created at (x, y) with the given size (0: the layout's).
  static void ShowXml(SHostWnd& host, const std::string& xml, int x = 100, int y = 100, int cx = 0, int cy = 0) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    ASSERT_TRUE(host.InitFromXml(doc.child("SOUI")));
    ASSERT_NE(host.Create(nullptr, x, y, cx, cy), nullptr);
    ShowWindow(host.m_hWnd, SW_SHOW);
    drv::PumpUntilIdle();
  }
  // A shown 400 x 300 host of the layout's root children at (x, y).
  static void Show(SHostWnd& host, const std::string& children, int x = 100, int y = 100) {
    ShowXml(host, "<SOUI width='400' height='300'><root>" + children + "</root></SOUI>", x, y);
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

// Answers every drag with its one effect and logs the calls it gets ("enter over leave drop"); the
// test owns it, and refs shows who else holds it.
struct LoggedDropTarget : IDropTarget {
  explicit LoggedDropTarget(DWORD answer = DROPEFFECT_COPY) : effect(answer) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* pdwEffect) override {
    return Answer("enter", pdwEffect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* pdwEffect) override { return Answer("over", pdwEffect); }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return Answer("leave", nullptr); }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* pdwEffect) override {
    return Answer("drop", pdwEffect);
  }
  HRESULT Answer(const char* call, DWORD* pdwEffect) {
    log += (log.empty() ? "" : " ") + std::string(call);
    if (pdwEffect) *pdwEffect = effect;
    return S_OK;
  }
  DWORD effect;
  ULONG refs = 1;
  std::string log;
};

using Ev = std::vector<std::pair<std::wstring, int>>;
// Back-buffer pixels (0xAARRGGBB).
constexpr uint32_t kWhite = 0xFFFFFFFFu, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// WM_APP+1 ends it with wParam; WM_APP+2 destroys its window; WM_APP+3 and WM_APP+4 run onApp3 and
// onApp4; "btn_ok" runs onOk. It notes whether it was ever shown.
class Dialog : public SHostDialog {
 public:
  explicit Dialog(LPCWSTR layout = nullptr) : SHostDialog(layout) {}
  std::function<void(Dialog*)> onInit, onOk, onApp3, onApp4;
  bool shown = false;
  HWND hwnd = nullptr;  // kept after the window is gone
  int inits = 0;
  HWND initParam = nullptr;  // WM_INITDIALOG's wParam

  bool OnInit(HWND hWnd, LPARAM) {
    hwnd = m_hWnd;
    ++inits;
    initParam = hWnd;
    if (onInit) onInit(this);
    return true;
  }
  void OnOk() {
    if (onOk) onOk(this);
  }
  EVENT_MAP_BEGIN()
  EVENT_NAME_COMMAND(L"btn_ok", OnOk)
  EVENT_MAP_END()
  LRESULT OnApp(UINT uMsg, WPARAM wParam, LPARAM) {
    if (uMsg == WM_APP + 1) EndDialog(static_cast<INT_PTR>(wParam));
    if (uMsg == WM_APP + 2) DestroyWindow();
    if (uMsg == WM_APP + 3 && onApp3) onApp3(this);
    if (uMsg == WM_APP + 4 && onApp4) onApp4(this);
    return 0;
  }
  BEGIN_MSG_MAP_EX(Dialog)
  if (uMsg == WM_SHOWWINDOW && wParam) shown = true;
  MSG_WM_INITDIALOG(OnInit)
  MESSAGE_RANGE_HANDLER_EX(WM_APP + 1, WM_APP + 4, OnApp)
  CHAIN_MSG_MAP(SHostDialog)
  END_MSG_MAP()
  // A 200 x 100 layout with "btn_ok", given before DoModal.
  void Layout(const char* title = "") {
    pugi::xml_document doc;
    doc.load_string((std::string("<SOUI title='") + title +
                     "' width='200' height='100'><root><button name='btn_ok' pos='10,10' size='80,30'/></root></SOUI>")
                        .c_str());
    InitFromXml(doc.child("SOUI"));
  }
};

// Counts the native messages of one kind it gets (sent from any thread, handled on its own).
class MsgCounter : public SHostWnd {
 public:
  explicit MsgCounter(UINT counted) : counted_(counted) {}
  std::atomic<int> count{0};
  BEGIN_MSG_MAP_EX(MsgCounter)
  if (uMsg == counted_) ++count;
  CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()

 private:
  UINT counted_;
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
