// Toolkit events: arguments, slots, a window's event set and the event-map macros.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "SObject.h"

namespace SOUI {

enum {
  EVT_STATECHANGED = 8106,
  EVT_LBUTTONDOWN = 8107,
  EVT_MOUSE_HOVER = 9000,
  EVT_MOUSE_LEAVE = 9001,
  EVT_CMD = 10000,
  EVT_TAB_SELCHANGED = 11001,
};

class EventArgs {
 public:
  explicit EventArgs(SObject* pSender);
  virtual ~EventArgs() = default;
  virtual int GetID() const = 0;
  virtual LPCWSTR GetName() const = 0;

  SObject* sender;
  int idFrom;
  LPCWSTR nameFrom;
  BOOL bubbleUp = TRUE;
  UINT handled = 0;  // slots that answered true
};

template <class T>
class TplEventArgs : public EventArgs {
 public:
  explicit TplEventArgs(SObject* pSender) : EventArgs(pSender) {}
  int GetID() const override { return T::EventID; }
  LPCWSTR GetName() const override { return T::GetEventName(); }
};

class EventSwndStateChanged : public TplEventArgs<EventSwndStateChanged> {
 public:
  enum { EventID = EVT_STATECHANGED };
  static LPCWSTR GetEventName() { return L"on_state_changed"; }
  using TplEventArgs::TplEventArgs;
  DWORD dwOldState = 0, dwNewState = 0;
  // True when any of the bits changed.
  bool CheckState(DWORD bits) const { return ((dwOldState ^ dwNewState) & bits) != 0; }
};

class EventLButtonDown : public TplEventArgs<EventLButtonDown> {
 public:
  enum { EventID = EVT_LBUTTONDOWN };
  static LPCWSTR GetEventName() { return L"on_mouse_lbutton_down"; }
  using TplEventArgs::TplEventArgs;
  POINT pt{0, 0};
};

class EventSwndMouseHover : public TplEventArgs<EventSwndMouseHover> {
 public:
  enum { EventID = EVT_MOUSE_HOVER };
  static LPCWSTR GetEventName() { return L"on_mouse_hover"; }
  using TplEventArgs::TplEventArgs;
};

class EventSwndMouseLeave : public TplEventArgs<EventSwndMouseLeave> {
 public:
  enum { EventID = EVT_MOUSE_LEAVE };
  static LPCWSTR GetEventName() { return L"on_mouse_leave"; }
  using TplEventArgs::TplEventArgs;
};

class EventCmd : public TplEventArgs<EventCmd> {
 public:
  enum { EventID = EVT_CMD };
  static LPCWSTR GetEventName() { return L"on_command"; }
  using TplEventArgs::TplEventArgs;
};

class EventTabSelChanged : public TplEventArgs<EventTabSelChanged> {
 public:
  enum { EventID = EVT_TAB_SELCHANGED };
  static LPCWSTR GetEventName() { return L"on_tab_sel_changed"; }
  using TplEventArgs::TplEventArgs;
  UINT uOldSel = 0, uNewSel = 0;
};

// A subscriber: answers true when it handled the event.
class ISlotFunctor {
 public:
  virtual ~ISlotFunctor() = default;
  virtual bool operator()(EventArgs* pArg) = 0;
  virtual ISlotFunctor* Clone() const = 0;
  // Same object and member, or same function.
  virtual bool Equal(const ISlotFunctor& other) const = 0;
  virtual int GetSlotType() const = 0;
};

class FreeFunctionSlot : public ISlotFunctor {
 public:
  typedef bool(SlotFunction)(EventArgs*);
  explicit FreeFunctionSlot(SlotFunction* func) : func_(func) {}
  bool operator()(EventArgs* pArg) override { return func_(pArg); }
  ISlotFunctor* Clone() const override { return new FreeFunctionSlot(func_); }
  bool Equal(const ISlotFunctor& other) const override {
    return other.GetSlotType() == 1 && static_cast<const FreeFunctionSlot&>(other).func_ == func_;
  }
  int GetSlotType() const override { return 1; }

 private:
  SlotFunction* func_;
};

template <class T>
class MemberFunctionSlot : public ISlotFunctor {
 public:
  typedef bool (T::*MemberFunctionType)(EventArgs*);
  MemberFunctionSlot(MemberFunctionType func, T* obj) : func_(func), obj_(obj) {}
  bool operator()(EventArgs* pArg) override { return (obj_->*func_)(pArg); }
  ISlotFunctor* Clone() const override { return new MemberFunctionSlot(func_, obj_); }
  bool Equal(const ISlotFunctor& other) const override {
    if (other.GetSlotType() != 2) return false;
    auto* o = dynamic_cast<const MemberFunctionSlot*>(&other);
    return o && o->func_ == func_ && o->obj_ == obj_;
  }
  int GetSlotType() const override { return 2; }

 private:
  MemberFunctionType func_;
  T* obj_;
};

// A callable; never equal to another slot, so each subscription adds one.
class StdFunctionSlot : public ISlotFunctor {
 public:
  explicit StdFunctionSlot(std::function<bool(EventArgs*)> fn) : fn_(std::move(fn)) {}
  bool operator()(EventArgs* pArg) override { return fn_(pArg); }
  ISlotFunctor* Clone() const override { return new StdFunctionSlot(fn_); }
  bool Equal(const ISlotFunctor&) const override { return false; }
  int GetSlotType() const override { return 3; }

 private:
  std::function<bool(EventArgs*)> fn_;
};

inline FreeFunctionSlot Subscriber(FreeFunctionSlot::SlotFunction* func) { return FreeFunctionSlot(func); }
template <class T>
MemberFunctionSlot<T> Subscriber(bool (T::*func)(EventArgs*), T* obj) {
  return MemberFunctionSlot<T>(func, obj);
}

class SEventSet {
 public:
  SEventSet() = default;
  SEventSet(const SEventSet&) = delete;
  SEventSet& operator=(const SEventSet&) = delete;

  void addEvent(int id, LPCWSTR name);
  void removeEvent(int id);
  bool isEventPresent(int id) const;
  int idOfName(LPCWSTR name) const;  // -1 when not added

  // False for an event that was not added; an equal slot already there is not added again.
  bool subscribeEvent(int id, const ISlotFunctor& slot);
  bool subscribeEvent(LPCWSTR name, const ISlotFunctor& slot);
  template <class E>
  bool subscribeEvent(const ISlotFunctor& slot) {
    return subscribeEvent(static_cast<int>(E::EventID), slot);
  }
  bool unsubscribeEvent(int id, const ISlotFunctor& slot);

  void setMutedState(bool muted) { muted_ = muted; }
  bool isMuted() const { return muted_; }

  // Slots in order until one answers true; nothing while muted.
  void FireEvent(EventArgs& args);

 private:
  struct Event {
    SStringW name;
    std::vector<std::unique_ptr<ISlotFunctor>> slots;
  };
  std::map<int, Event> events_;
  bool muted_ = false;
};

}  // namespace SOUI

// Event maps of hosts and page handlers. A command entry clears bubbleUp, runs its handler and
// counts as handled unless the handler set bubbleUp again.
#define EVENT_MAP_BEGIN()                            \
 public:                                             \
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt) { \
    int uCode_ = pEvt->GetID();                      \
    (void)uCode_;
#define EVENT_MAP_DECLARE() \
 public:                    \
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt);
#define EVENT_MAP_BEGIN2(classname)                     \
  BOOL classname::_HandleEvent(SOUI::EventArgs* pEvt) { \
    int uCode_ = pEvt->GetID();                         \
    (void)uCode_;
#define EVENT_MAP_END() \
  return FALSE;         \
  }
#define EVENT_MAP_END2(baseClass)       \
  return baseClass::_HandleEvent(pEvt); \
  }
#define EVENT_MAP_BREAK() EVENT_MAP_END()
#define SOUI_EVENT_RUN_(stmt)         \
  {                                   \
    pEvt->bubbleUp = FALSE;           \
    stmt;                             \
    if (!pEvt->bubbleUp) return TRUE; \
  }
#define SOUI_NAME_IS_(name) (pEvt->nameFrom && wcscmp(pEvt->nameFrom, name) == 0)
#define EVENT_HANDLER(cd, func) \
  if (uCode_ == (int)(cd)) SOUI_EVENT_RUN_(func(pEvt))
#define EVENT_ID_HANDLER(id, cd, func) \
  if (uCode_ == (int)(cd) && pEvt->idFrom == (int)(id)) SOUI_EVENT_RUN_(func(pEvt))
#define EVENT_NAME_HANDLER(name, cd, func) \
  if (uCode_ == (int)(cd) && SOUI_NAME_IS_(name)) SOUI_EVENT_RUN_(func(pEvt))
#define EVENT_COMMAND(func) \
  if (uCode_ == SOUI::EVT_CMD) SOUI_EVENT_RUN_(func())
#define EVENT_ID_COMMAND(id, func) \
  if (uCode_ == SOUI::EVT_CMD && pEvt->idFrom == (int)(id)) SOUI_EVENT_RUN_(func())
#define EVENT_ID_COMMAND_RANGE(idMin, idMax, func)                                             \
  if (uCode_ == SOUI::EVT_CMD && pEvt->idFrom >= (int)(idMin) && pEvt->idFrom <= (int)(idMax)) \
  SOUI_EVENT_RUN_(func(pEvt->idFrom))
#define EVENT_NAME_COMMAND(name, func) \
  if (uCode_ == SOUI::EVT_CMD && SOUI_NAME_IS_(name)) SOUI_EVENT_RUN_(func())
#define CHAIN_EVENT_MAP(ChainClass) \
  if (ChainClass::_HandleEvent(pEvt)) return TRUE;
#define CHAIN_EVENT_MAP_MEMBER(theChainMember) \
  if ((theChainMember)._HandleEvent(pEvt)) return TRUE;
