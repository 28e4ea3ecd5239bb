// The single-instance guard: a named mutex in the logon's namespace; a second start brings the
// running instance's main window to the front.
#pragma once
#include <windows.h>

#include <string>

class CSingleExe {
 public:
  // Texts empty, then reset: the guard activates the running instance and looks for 120000 ms.
  CSingleExe();
  virtual ~CSingleExe();
  CSingleExe(const CSingleExe&) = delete;
  CSingleExe& operator=(const CSingleExe&) = delete;

  // True when this process now holds a newly made mutex of the name; false when it already
  // existed (then, with the activate flag, the running instance's window is brought to the front
  // when it answers within the wait) or could not be made (then nothing is searched for).
  virtual bool check();
  // Closes the held handle, if any, and forgets it; true.
  virtual bool release();
  virtual bool releaseOk();
  // Clears the mutex name and window class and forgets the handle without closing it; the title
  // stays.
  virtual void reset();
  virtual void close();

  void setMutexName(const std::wstring& name) { mutexName_ = name; }
  // Empty class or title: any.
  void setWndClassName(const std::wstring& name) { wndClassName_ = name; }
  void setWndTitle(const std::wstring& title) { wndTitle_ = title; }
  void setWaitTime(int ms) { waitMs_ = ms; }
  void setActivate(bool activate) { activate_ = activate; }

  int getWaitTime() const { return waitMs_; }
  const std::wstring& getWndClassName() const { return wndClassName_; }
  const std::wstring& getWndTitle() const { return wndTitle_; }
  const std::wstring& getMutexName() const { return mutexName_; }
  bool getActivate() const { return activate_; }
  HANDLE getHandle() const { return mutex_; }

 private:
  void BringRunningToFront() const;

  std::wstring mutexName_;
  std::wstring wndClassName_;
  std::wstring wndTitle_;
  HANDLE mutex_ = nullptr;
  bool activate_ = true;
  int waitMs_ = 120000;
};
