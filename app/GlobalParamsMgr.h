// The process-wide holder of the start flag and the few values that distant parts of the program
// share, and the path of the running program.
#pragma once
#include <atomic>
#include <string>

// Base of a class made once per process on first use, destroyed at exit.
template <class T>
class Singleton {
 public:
  virtual ~Singleton() = default;
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

  static T& GetInstance() {
    static T instance;
    return instance;
  }

 protected:
  Singleton() = default;
};

class GlobalParamsMgr : public Singleton<GlobalParamsMgr> {
 public:
  const std::wstring& GetFirstText() const { return firstText_; }
  void SetFirstText(const std::wstring& text) { firstText_ = text; }
  const std::wstring& GetSecondText() const { return secondText_; }
  void SetSecondText(const std::wstring& text) { secondText_ = text; }
  // Empty on a normal start; "/success" on the first start after a reinstall.
  const std::wstring& GetStartFlag() const { return startFlag_; }
  void SetStartFlag(const std::wstring& flag) { startFlag_ = flag; }
  bool GetWinreEnabled() const { return winreEnabled_; }
  void SetWinreEnabled(bool enabled) { winreEnabled_ = enabled; }
  bool GetThirdFlag() const { return thirdFlag_; }
  void SetThirdFlag(bool value) { thirdFlag_ = value; }
  bool GetFourthFlag() const { return fourthFlag_; }
  void SetFourthFlag(bool value) { fourthFlag_ = value; }
  // Raised by the UI thread while it asks whether to stop a reinstall; read by a page's timer.
  bool IsPaused() const { return paused_.load(); }
  void SetPaused(bool paused) { paused_.store(paused); }

 private:
  friend class Singleton<GlobalParamsMgr>;
  GlobalParamsMgr() = default;

  // The texts and plain flags are written on the UI thread before any other thread exists.
  std::wstring firstText_;
  std::wstring secondText_;
  std::wstring startFlag_;
  bool winreEnabled_ = false;
  bool thirdFlag_ = false;
  bool fourthFlag_ = false;
  std::atomic<bool> paused_{false};
};

// Keeps the command line (without the program name) as the start flag when the whole text is
// one of the accepted flags, compared exactly: no trimming, no case folding, no splitting.
void ParseStartFlag(const std::wstring& commandLine);

// The running program's file as the system names it, read once.
const std::wstring& GetAppExePath();
