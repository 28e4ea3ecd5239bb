// Host tool tips: made by the application's factory, fed the tip under the mouse, given back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host_support.h"

namespace toolkittest {
namespace {

using TipLog = std::vector<std::string>;

class RecordingTip : public IToolTip {
 public:
  explicit RecordingTip(std::shared_ptr<TipLog> log) : log_(std::move(log)) {}
  BOOL PreTranslateMessage(MSG* pMsg) override {
    if (pMsg->message == WM_MOUSEMOVE) ++moves;
    return FALSE;
  }
  void UpdateTip(const TIPID& id, const RECT& rc, LPCWSTR pszTip, int nScale) override {
    log_->push_back("update " + std::to_string(id.dwHi) + "/" + std::to_string(id.dwLow) + " " +
                    std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) + "," +
                    std::to_string(rc.bottom) + " " + XmlU(pszTip) + " " + std::to_string(nScale));
  }
  void ClearTip() override { log_->push_back("clear"); }
  void RelayEvent(const MSG*) override {}
  int moves = 0;

 private:
  std::shared_ptr<TipLog> log_;
};

// Outlives the test in the application, so it shares its log.
class RecordingFactory : public TObjRefImpl<IToolTipFactory> {
 public:
  RecordingFactory(std::shared_ptr<TipLog> log, bool none) : log_(std::move(log)), none_(none) {}
  IToolTip* CreateToolTip(HWND hHost) override {
    hosts.push_back(hHost);
    return none_ ? nullptr : (tip = new RecordingTip(log_));
  }
  void DestroyToolTip(IToolTip* pToolTip) override {
    log_->push_back(pToolTip == tip ? "destroy" : "destroy other");
    delete pToolTip;
    tip = nullptr;
  }
  std::vector<HWND> hosts;
  RecordingTip* tip = nullptr;

 private:
  std::shared_ptr<TipLog> log_;
  bool none_;
};

class ToolTipTest : public HostTest {
 protected:
  RecordingFactory* Install(bool none = false) {
    CAutoRefPtr<IToolTipFactory> fac;
    auto* f = new RecordingFactory(log_, none);
    fac.Attach(f);
    app_->SetToolTipFactory(fac);
    return f;
  }
  std::shared_ptr<TipLog> log_ = std::make_shared<TipLog>();
};

TEST_F(ToolTipTest, TipFollowsTheWidgetUnderTheMouse) {
  RecordingFactory* fac = Install();
  {
    SHostWnd host;
    Show(host, "<window name='a' pos='10,10' size='50,50' tip='hello'/><window name='b' pos='100,10' size='50,50'/>");
    ASSERT_EQ(fac->hosts, std::vector<HWND>{host.m_hWnd});
    ASSERT_NE(fac->tip, nullptr);
    EXPECT_EQ(host.GetToolTip(), fac->tip);
    SWND a = host.FindChildByName(L"a")->GetSwnd();
    qx::soui::MoveTo(Centre(host, L"a"));
    qx::soui::MoveTo(POINT{Centre(host, L"a").x + 5, Centre(host, L"a").y});
    qx::soui::MoveTo(Centre(host, L"b"));
    qx::soui::MoveTo(Centre(host, L"b"));
    drv::PumpUntilIdle();
    EXPECT_EQ(fac->tip->moves, 4);  // the loop's filter saw each move
    EXPECT_EQ(*log_, (TipLog{"update " + std::to_string(a) + "/0 10,10,60,60 hello 100", "clear"}));
    log_->clear();
  }
  drv::PumpUntilIdle();
  EXPECT_EQ(*log_, TipLog{"destroy"});
}

TEST_F(ToolTipTest, NullFactoryOrNullTipLeavesHostsWithoutOne) {
  for (bool installed : {false, true}) {
    if (installed) Install(true);
    SHostWnd host;
    Show(host, "<window name='a' pos='10,10' size='50,50' tip='hello'/>");
    EXPECT_EQ(host.GetToolTip(), nullptr);
    qx::soui::MoveTo(Centre(host, L"a"));
    drv::PumpUntilIdle();
    EXPECT_TRUE(log_->empty());
  }
}

// A tip window is a host that starts as an empty popup which shows without taking activation.
TEST_F(ToolTipTest, TipWindowsStartAsEmptyPopups) {
  SHostWnd owner;
  Show(owner, "<window name='a' pos='10,10' size='50,50'/>");
  SHostWnd tip;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<SOUI><root/></SOUI>"));
  ASSERT_TRUE(tip.InitFromXml(doc.child("SOUI")));
  ASSERT_NE(tip.Create(nullptr, 0x82000003, 0x08000088, 0, 0, 0, 0), nullptr);
  RECT rc;
  GetWindowRect(tip.m_hWnd, &rc);
  EXPECT_EQ(rc.right - rc.left, 0);
  EXPECT_EQ(rc.bottom - rc.top, 0);
  SetWindowPos(tip.m_hWnd, HWND_TOPMOST, 0, 0, 40, 20,
               SWP_NOOWNERZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE);
  drv::PumpUntilIdle();
  EXPECT_TRUE(IsWindowVisible(tip.m_hWnd));
  EXPECT_EQ(GetActiveWindow(), owner.m_hWnd);
}

}  // namespace
}  // namespace toolkittest
