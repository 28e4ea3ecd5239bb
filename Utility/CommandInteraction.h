// Command channels to child processes: a command line runs as a hidden child whose standard
// input and output are overlapped pipes, served by one alertable I/O thread per interactor.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace command_interaction {

// A growable byte queue; it compacts before it grows.
class ByteBuffer {
 public:
  ByteBuffer();
  void Append(const char* data, size_t count);
  size_t Size() const { return static_cast<size_t>(write_ - read_); }
  const char* Data() const { return storage_.data() + read_; }
  size_t Capacity() const { return storage_.size(); }
  // Drops count bytes; all of them when count is not below the buffered count.
  void Consume(size_t count);
  void Clear();

 private:
  std::vector<char> storage_;
  uint64_t read_ = 0;
  uint64_t write_ = 0;
};

// The four pipe ends of one child, as the start step made them.
struct ChildPipes {
  HANDLE outputRead = nullptr;   // parent's end, overlapped, not inheritable
  HANDLE inputRead = nullptr;    // the child's standard input
  HANDLE outputWrite = nullptr;  // the child's standard output and standard error
  HANDLE inputWrite = nullptr;   // parent's end, overlapped, not inheritable
};

class CommandChannel;

// One outstanding read or write; freed by the routine that finishes it.
struct IoRequest {
  OVERLAPPED overlapped;  // first: the completion routines find the request from it
  char* data;
  DWORD length;
  HANDLE file;
  HANDLE event;
  CommandChannel* channel;

  IoRequest(HANDLE file, HANDLE event, CommandChannel* channel, DWORD capacity, DWORD length);
  ~IoRequest() { delete[] data; }
  IoRequest(const IoRequest&) = delete;
  IoRequest& operator=(const IoRequest&) = delete;
  static IoRequest* From(LPOVERLAPPED overlapped) { return reinterpret_cast<IoRequest*>(overlapped); }
};

// An inbound named pipe "\\.\Pipe\RemoteExeAnon.<pid>.<counter>" with both ends open.
// Flags other than FILE_FLAG_OVERLAPPED fail with ERROR_INVALID_PARAMETER; a size of 0 is 4096.
bool CreateOverlappedPipe(HANDLE* readHandle, HANDLE* writeHandle, LPSECURITY_ATTRIBUTES attributes, DWORD bufferSize,
                          DWORD readFlags, DWORD writeFlags);

// One argument as the C runtime splits it back: unchanged when non-empty without blank, tab,
// line break or quote; else quoted, with backslashes doubled before a quote or the closing
// quote and each quote as \". Narrow text must be ASCII-compatible (UTF-8).
std::wstring QuoteArgument(const std::wstring& argument);
std::string QuoteArgument(const std::string& argument);

// The two ways to start a child with its pipes.
class ProcessCreator {
 public:
  virtual ~ProcessCreator() = default;

 protected:
  // The process handle, or null with the failed call's last error. On success the child's two
  // ends are closed here and nulled in pipes: the reader then sees the end of the output once
  // the child and whatever it started have closed it.
  HANDLE StartProcess(const std::wstring& application, const std::wstring& commandLine, ChildPipes& pipes,
                      bool hideWindow);
  HANDLE StartProcessAsUser(const std::wstring& application, const std::wstring& commandLine, ChildPipes& pipes,
                            bool hideWindow, HANDLE token);

 private:
  HANDLE Start(const std::wstring& application, const std::wstring& commandLine, ChildPipes& pipes, bool hideWindow,
               HANDLE token, bool asUser);
};

// One started command.
class CommandChannel {
 public:
  CommandChannel(HANDLE ioThread, HANDLE process, const ChildPipes& pipes);
  ~CommandChannel();
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

  // True once the child has ended and everything it wrote is buffered, or after Close.
  bool WaitForExit(DWORD milliseconds);
  bool HasExited() { return WaitForExit(0); }
  // STILL_ACTIVE (259) while the child runs; the stored code after Close.
  DWORD GetExitCode();
  HANDLE GetProcessHandle();
  DWORD GetProcessId();

  // True at once when output is buffered; else waits for output or the end of the child
  // (false then, and after Close).
  bool WaitForOutput(DWORD milliseconds);
  // Every buffered byte, NULs included; the buffer is emptied.
  std::string ReadOutput();
  // ReadOutput read in the ANSI code page.
  std::wstring ReadOutputW();
  std::string ReadOutputAfter(DWORD milliseconds);
  std::wstring ReadOutputAfterW(DWORD milliseconds);
  std::string WaitAndReadOutput(DWORD milliseconds);
  std::wstring WaitAndReadOutputW(DWORD milliseconds);
  void ClearOutput();
  size_t OutputSize();
  // Valid until the buffer next changes.
  const char* OutputData();
  void ConsumeOutput(size_t count);

  // Queues the text and CR LF for the child's standard input; a wide text goes in the ANSI
  // code page.
  void PostInput(const std::string& text);
  void PostInput(const std::wstring& text);
  void PostInputAfter(const std::string& text, DWORD delay);
  void PostInputAfter(const std::wstring& text, DWORD delay);
  // True when every queued input has reached the pipe within the time.
  bool WaitInputWritten(DWORD milliseconds);
  bool WriteInput(const std::string& text, DWORD wait);
  bool WriteInput(const std::wstring& text, DWORD wait);
  bool WriteInput(const std::string& text, DWORD delay, DWORD wait);
  bool WriteInput(const std::wstring& text, DWORD delay, DWORD wait);

  // Calls the callable with this channel on a new thread.
  std::future<void> RunAsync(std::function<void(CommandChannel*)> task);

  // Ends the channel: a running child is terminated with exit code 1 and waited for, its exit
  // code stored, the pipes closed. Later calls do nothing.
  void Close();

 private:
  static void CALLBACK StartReading(ULONG_PTR self);
  static void CALLBACK Drain(ULONG_PTR self);
  static void CALLBACK ConfirmDrained(ULONG_PTR self);
  static void CALLBACK WriteCall(ULONG_PTR request);
  static void CALLBACK ReadDone(DWORD error, DWORD bytes, LPOVERLAPPED overlapped);
  static void CALLBACK WriteDone(DWORD error, DWORD bytes, LPOVERLAPPED overlapped);

  // I/O thread: issues the read of req; false when it could not be issued (req is then freed).
  bool IssueRead(IoRequest* req);
  // I/O thread: the end of the child is known and all it wrote is buffered.
  void Drained();
  // Caller threads: once the child has ended, asks the I/O thread to take what is left.
  void RequestDrain();
  // A duplicate of the process handle taken under the state lock; null after Close.
  HANDLE DuplicateProcess();

  HANDLE ioThread_;
  HANDLE process_;         // stateLock_
  HANDLE outputEvent_;     // manual reset: output arrived
  HANDLE inputEvent_;      // manual reset: queued input written (or failed)
  HANDLE drainedEvent_;    // manual reset: the child ended and its output is all buffered
  std::mutex stateLock_;   // Close, process_, pipes_, exitCode_
  std::mutex outputLock_;  // output_
  ByteBuffer output_;
  ChildPipes pipes_;
  DWORD exitCode_ = 0;
  std::atomic<bool> closed_{false};
  std::atomic<bool> drainRequested_{false};
  std::atomic<int> pendingWrites_{0};
  std::atomic<bool> inputFailed_{false};
  bool childEnded_ = false;  // I/O thread
  bool readerDone_ = false;  // I/O thread: no read is pending any more
};

// Starts commands; owns one I/O thread and every channel it started, until it is destroyed.
class CommandInteractor : public ProcessCreator {
 public:
  CommandInteractor();
  explicit CommandInteractor(bool hideWindow);
  ~CommandInteractor() override;
  CommandInteractor(const CommandInteractor&) = delete;
  CommandInteractor& operator=(const CommandInteractor&) = delete;

  // The new channel (owned by the interactor), or null with the last error of the failed step.
  CommandChannel* RunW(const std::wstring& commandLine);
  CommandChannel* RunA(const std::string& commandLine);     // ANSI code page
  CommandChannel* RunUtf8(const std::string& commandLine);  // UTF-8
  // The program path goes as application name; the command line is a blank, then a blank and
  // the quoted argument for each argument, so the child's argv[0] is empty.
  CommandChannel* RunWithArgs(const std::wstring& program, const std::vector<std::wstring>& args);
  CommandChannel* RunWithArgs(const std::string& program, const std::vector<std::string>& args);
  CommandChannel* RunWithArgs(const std::u8string& program, const std::vector<std::u8string>& args);
  // The core of every run: an empty application name is none; a token starts the child with
  // that user's environment block.
  CommandChannel* Run(const std::wstring& application, const std::wstring& commandLine, HANDLE token);

 private:
  bool hideWindow_;
  std::atomic<bool> stop_{false};
  std::thread ioThread_;
  HANDLE ioThreadHandle_ = nullptr;
  std::mutex channelsLock_;
  std::vector<std::unique_ptr<CommandChannel>> channels_;
};

}  // namespace command_interaction
