// Events, slots, bubbling, event maps and message maps.
#include "toolkit_support.h"

#include "qx/soui.h"

namespace toolkittest {
namespace {

using EventsTest = ToolkitTest;

struct Recorder {
  std::vector<std::string> calls;
  bool answer = false;
  bool First(EventArgs*) {
    calls.push_back("first");
    return answer;
  }
  bool Second(EventArgs*) {
    calls.push_back("second");
    return false;
  }
};

int g_freeCalls = 0;
bool FreeSlot(EventArgs*) {
  ++g_freeCalls;
  return false;
}

// A root with a host event map.
class HostRoot : public SRootWindow {
 public:
  std::vector<std::string> seen;
  void OnOk() { seen.push_back("ok"); }
  void OnHover(EventArgs* e) { seen.push_back("any " + std::to_string(e->idFrom)); }
  EVENT_MAP_BEGIN()
  EVENT_NAME_COMMAND(L"btn_ok", OnOk)
  EVENT_ID_HANDLER(7, EVT_MOUSE_HOVER, OnHover)
  EVENT_MAP_END()
};

TEST_F(EventsTest, SlotsByIdAndName) {
  auto root = Tree(L"<button name='btn'/>");
  SWindow* btn = root->FindChildByName(L"btn");
  Recorder r;
  EXPECT_TRUE(btn->subscribeEvent(EVT_CMD, Subscriber(&Recorder::First, &r)));
  EXPECT_TRUE(btn->subscribeEvent(L"on_command", Subscriber(&Recorder::Second, &r)));
  EXPECT_TRUE(btn->subscribeEvent(EVT_CMD, Subscriber(&Recorder::First, &r)));  // again: ignored
  EXPECT_FALSE(btn->subscribeEvent(EVT_TAB_SELCHANGED, Subscriber(&Recorder::First, &r)));
  EXPECT_FALSE(btn->subscribeEvent(L"on_nothing", Subscriber(&Recorder::First, &r)));
  EXPECT_TRUE(btn->subscribeEvent<EventCmd>(Subscriber(&FreeSlot)));
  EXPECT_TRUE(btn->subscribeEvent<EventCmd>(Subscriber(&FreeSlot)));
  g_freeCalls = 0;
  btn->FireCommand();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(g_freeCalls, 1);

  // A slot answering true ends the slots and the bubbling.
  r.calls.clear();
  r.answer = true;
  EXPECT_TRUE(btn->FireCommand());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"first"}));
  EXPECT_EQ(g_freeCalls, 1);

  // Added events take subscribers by id and name.
  btn->GetEventSet()->addEvent(12345, L"on_custom");
  EXPECT_TRUE(btn->subscribeEvent(L"on_custom", Subscriber(&FreeSlot)));
}

TEST_F(EventsTest, OwnerThenContainerAndMuting) {
  pugi::xml_document doc;
  doc.load_string(
      "<SOUI><root><button name='btn_ok'/><button name='other' id='7'/><window name='owner'/></root></SOUI>");
  HostRoot root;
  ASSERT_TRUE(root.InitFromXml(doc.child("SOUI")));
  SWindow* ok = root.FindChildByName(L"btn_ok");
  SWindow* other = root.FindChildByName(L"other");
  SWindow* owner = root.FindChildByName(L"owner");

  std::vector<std::string> observed;
  internal::EventObserver() = [&](EventArgs* e) { observed.push_back(XmlU(e->GetName())); };

  EXPECT_TRUE(ok->FireCommand());
  EXPECT_EQ(root.seen, (std::vector<std::string>{"ok"}));

  // With an owner the event goes there instead of the host.
  Recorder r;
  owner->subscribeEvent(EVT_CMD, Subscriber(&Recorder::Second, &r));
  ok->SetOwner(owner);
  root.seen.clear();
  ok->FireCommand();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"second"}));
  EXPECT_EQ(root.seen, (std::vector<std::string>{"ok"}));  // the owner bubbled on to the host
  ok->SetOwner(nullptr);

  EventSwndMouseHover hover(other);
  EXPECT_TRUE(other->FireEvent(hover));
  EXPECT_EQ(root.seen.back(), "any 7");

  // bubbleUp cleared by a slot: the host never sees it.
  other->subscribeEvent(EVT_CMD, StdFunctionSlot([](EventArgs* e) {
                          e->bubbleUp = FALSE;
                          return false;
                        }));
  root.seen.clear();
  EXPECT_FALSE(other->FireCommand());
  EXPECT_TRUE(root.seen.empty());

  // Muted: nothing at all, not even the observer.
  observed.clear();
  ok->GetEventSet()->setMutedState(true);
  EXPECT_FALSE(ok->FireCommand());
  EXPECT_TRUE(observed.empty());
  ok->GetEventSet()->setMutedState(false);
  ok->FireCommand();
  EXPECT_EQ(observed, (std::vector<std::string>{"on_command"}));
  internal::EventObserver() = nullptr;
}

TEST_F(EventsTest, EntryThatSetsBubbleUpAgainPassesTheEvent) {
  struct Inner {
    bool pass = false;
    int runs = 0;
    EventArgs* evt = nullptr;
    void OnOk() {
      ++runs;
      if (pass) evt->bubbleUp = TRUE;
    }
    EVENT_MAP_BEGIN()
    evt = pEvt;
    EVENT_NAME_COMMAND(L"btn_ok", OnOk)
    EVENT_MAP_END()
  };
  struct Outer : SRootWindow {
    Inner inner;
    int outerRuns = 0;
    void OnOk() { ++outerRuns; }
    EVENT_MAP_BEGIN()
    CHAIN_EVENT_MAP_MEMBER(inner)
    EVENT_NAME_COMMAND(L"btn_ok", OnOk)
    EVENT_MAP_END()
  };
  pugi::xml_document doc;
  doc.load_string("<SOUI><root><button name='btn_ok'/></root></SOUI>");
  Outer root;
  ASSERT_TRUE(root.InitFromXml(doc.child("SOUI")));
  SWindow* ok = root.FindChildByName(L"btn_ok");
  EXPECT_TRUE(ok->FireCommand());
  EXPECT_EQ(root.inner.runs, 1);
  EXPECT_EQ(root.outerRuns, 0);
  root.inner.pass = true;
  EXPECT_TRUE(ok->FireCommand());
  EXPECT_EQ(root.inner.runs, 2);
  EXPECT_EQ(root.outerRuns, 1);
}

TEST_F(EventsTest, StateChangesFireOnlyForCheckDisableAndVisibility) {
  auto root = Tree(L"<check name='c'/>");
  SWindow* c = root->FindChildByName(L"c");
  std::vector<std::pair<DWORD, DWORD>> changes;
  c->subscribeEvent(EVT_STATECHANGED, StdFunctionSlot([&](EventArgs* e) {
                      auto* s = static_cast<EventSwndStateChanged*>(e);
                      changes.emplace_back(s->dwOldState, s->dwNewState);
                      return true;
                    }));
  c->ModifyState(WndState_Hover, 0);
  c->ModifyState(WndState_PushDown, WndState_Hover);
  EXPECT_TRUE(changes.empty());
  c->SetCheck(TRUE);
  c->EnableWindow(FALSE);
  c->SetVisible(FALSE);
  c->SetVisible(FALSE);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].second & WndState_Check, DWORD(WndState_Check));
  EXPECT_TRUE(c->IsDisabled());
  EXPECT_FALSE(c->IsVisible());
  root->SetVisible(FALSE);
  c->SetVisible(TRUE);
  EXPECT_TRUE(c->IsVisible(FALSE));
  EXPECT_FALSE(c->IsVisible(TRUE));
}

// The handled flag: an entry sets it, a handler may clear it to pass the message on, and a
// nested send leaves the outer handler's flag as it was.
class MapProbe : public SWindow {
  SOUI_CLASS_NAME(MapProbe, SWindow, L"mapprobe")
 public:
  std::vector<std::string> calls;
  LRESULT OnFirst(UINT, WPARAM wp, LPARAM) {
    calls.push_back("first");
    if (wp == 1) SetMsgHandled(FALSE);
    if (wp == 2) {
      SSendMessage(WM_USER + 2, 1);  // its handler clears its own flag
      calls.push_back(IsMsgHandled() ? "kept" : "lost");
    }
    return 5;
  }
  LRESULT OnSecond(UINT, WPARAM, LPARAM) {
    calls.push_back("second");
    SetMsgHandled(FALSE);
    return 6;
  }
  int OnCreateMsg(LPVOID) {
    calls.push_back("create");
    return 0;
  }
  void OnDestroyMsg() { destroyed.push_back(XmlU(GetName())); }
  static inline std::vector<std::string> destroyed;

  void OnShow(BOOL show, int) { calls.push_back("show " + std::to_string(show)); }
  void OnEnableMsg(BOOL enable) { calls.push_back("enable " + std::to_string(enable)); }
  void OnSizeMsg(UINT, SIZE sz) { calls.push_back("size " + std::to_string(sz.cx) + "x" + std::to_string(sz.cy)); }

  SOUI_MSG_MAP_BEGIN()
  MSG_WM_CREATE(OnCreateMsg)
  MSG_WM_SHOWWINDOW(OnShow)
  MSG_WM_ENABLE(OnEnableMsg)
  MSG_WM_SIZE(OnSizeMsg)
  MSG_WM_DESTROY(OnDestroyMsg)
  MESSAGE_HANDLER_EX(WM_USER + 1, OnFirst)
  MESSAGE_RANGE_HANDLER_EX(WM_USER + 1, WM_USER + 2, OnSecond)
  SOUI_MSG_MAP_END()
};

TEST_F(EventsTest, MessageMaps) {
  app_->RegisterWindowClass<MapProbe>();
  auto root = Tree(L"<mapprobe name='outer'><mapprobe name='inner'/></mapprobe>");
  auto* outer = static_cast<MapProbe*>(root->FindChildByName(L"outer"));
  auto* inner = static_cast<MapProbe*>(root->FindChildByName(L"inner"));
  EXPECT_EQ(outer->calls, (std::vector<std::string>{"create"}));

  BOOL handled = FALSE;
  outer->calls.clear();
  EXPECT_EQ(outer->SSendMessage(WM_USER + 1, 0, 0, &handled), 5);
  EXPECT_TRUE(handled);
  EXPECT_EQ(outer->calls, (std::vector<std::string>{"first"}));

  outer->calls.clear();
  EXPECT_EQ(outer->SSendMessage(WM_USER + 1, 1, 0, &handled), 6);
  EXPECT_FALSE(handled);  // both passed it on; the window's own handling did not take it
  EXPECT_EQ(outer->calls, (std::vector<std::string>{"first", "second"}));

  outer->calls.clear();
  outer->SSendMessage(WM_USER + 1, 2, 0, &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(outer->calls, (std::vector<std::string>{"first", "second", "kept"}));

  outer->calls.clear();
  outer->SetVisible(FALSE);
  outer->EnableWindow(FALSE);
  outer->SetAttribute(L"size", L"30,20", FALSE);
  root->UpdateLayout();
  EXPECT_EQ(outer->calls, (std::vector<std::string>{"show 0", "enable 0", "size 30x20"}));

  // Destroying sends WM_DESTROY parent first and frees the handles.
  MapProbe::destroyed.clear();
  SWND innerHandle = inner->GetSwnd();
  EXPECT_EQ(SWindowMgr::GetWindow(innerHandle), inner);
  EXPECT_TRUE(root->DestroyChild(outer));
  EXPECT_EQ(MapProbe::destroyed, (std::vector<std::string>{"outer", "inner"}));
  EXPECT_EQ(SWindowMgr::GetWindow(innerHandle), nullptr);
  EXPECT_EQ(root->GetChildrenCount(), 0u);
}

}  // namespace
}  // namespace toolkittest
