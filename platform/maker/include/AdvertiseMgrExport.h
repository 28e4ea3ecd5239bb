// The advert module's interfaces (adv.dll, entry points "getBLLAdvertiseMgrDLL",
// "getBLLAdvertiseMgrDLL2", "releaseBLLAdvertiseMgrDLL", "releaseBLLAdvertiseMgrDLL2"): tables
// of operations at fixed positions, as the module publishes them.
#pragma once

// What the module calls back: one operation, the status text of the action under way. The shared
// manager calls it on the thread that called its Open, from that thread's message loop, after
// Open has returned; an action's own manager calls it on a thread of the module's while its Open
// waits for the action.
class IBLLAdvertiseMgrInterface {
 public:
  virtual void OnStatus(const wchar_t* text) = 0;  // 0

 protected:
  ~IBLLAdvertiseMgrInterface() = default;
};

class IBLLAdvertiseMgr {
 public:
  virtual void Reserved0() = 0;  // 0: the program never calls it
  // The advert action for a click's three texts; true when it succeeded. The shared manager's
  // returns at once, the action going on behind it (a new Open replaces it); an action manager's
  // returns when the action has ended.
  virtual bool Open(const wchar_t* first, const wchar_t* second, const wchar_t* third) = 0;  // 1
  virtual void SetCallback(IBLLAdvertiseMgrInterface* callback) = 0;                         // 2
  virtual void SetUserId(const wchar_t* userId) = 0;                                         // 3
  // The recommend task sets it to true; its meaning is the module's.
  virtual void SetFlag(bool flag) = 0;  // 4

 protected:
  ~IBLLAdvertiseMgr() = default;
};

// The shared manager and its release; a manager of its own per call, released through the
// variable that holds it (which is nulled).
using GetBLLAdvertiseMgrFn = IBLLAdvertiseMgr* (*)();
using ReleaseBLLAdvertiseMgrFn = void (*)();
using GetBLLAdvertiseMgr2Fn = IBLLAdvertiseMgr* (*)();
using ReleaseBLLAdvertiseMgr2Fn = void (*)(IBLLAdvertiseMgr** manager);
