// The debug console: a viewer process that shows the lines written to it and runs none of them.
// It stays off until Start; without it every output call formats its text and drops it.
#pragma once
#include <windows.h>

#include <string>

namespace console {

template <class T>
class Singleton {
 public:
  virtual ~Singleton() = default;
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

 protected:
  Singleton() = default;
};

class Console : public Singleton<Console> {
 public:
  Console();
  // Writes the exit text while the viewer runs, ends it when asked to, closes the pipes.
  ~Console() override;

  // The process-wide console, made on first use and destroyed at exit.
  static Console& Instance();

  // Starts the viewer "qx-console" (a running one is ended first); 0, or the Windows error.
  DWORD Start();
  // Prefix, formatted text and CR LF in the ANSI code page; nothing once the viewer has ended.
  void Printf(const wchar_t* format, ...);
  void PrintfUtf8(const char* format, ...);
  void PrintfA(const char* format, ...);
  // The text and CR LF, without prefix.
  void WriteLine(const std::string& text);
  void WriteLine(const std::wstring& text);
  // True only when a viewer was started and has ended.
  bool HasEnded();
  void SetPrefix(const std::wstring& prefix);
  void SetExitText(const std::wstring& text);
  void SetEndChildAtExit(bool end);
  // The viewer's process id, 0 before a start.
  DWORD GetProcessId() const;

 private:
  void ClosePipes();
  // Writes the pieces one by one, then drops what the viewer wrote back.
  void Send(const std::string& text, bool withPrefix);

  HANDLE process_ = nullptr;
  HANDLE inputRead_ = nullptr;    // the viewer's standard input
  HANDLE inputWrite_ = nullptr;   // every line goes here
  HANDLE outputRead_ = nullptr;   // drained after every line
  HANDLE outputWrite_ = nullptr;  // the viewer's standard error
  DWORD processId_ = 0;
  std::wstring prefix_;
  std::wstring exitText_;
  bool endChildAtExit_ = false;
};

}  // namespace console
