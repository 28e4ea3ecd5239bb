#include "CommandInteraction.h"

#include <userenv.h>

#include <cstring>

namespace command_interaction {
namespace {

constexpr DWORD kChunk = 4096;
constexpr DWORD kDefaultPipeBuffer = 4096;

std::atomic<uint32_t> g_pipeCounter{0};

// Text up to its first NUL, through the code page (the terminator taken along, then dropped).
std::wstring ToWide(UINT codePage, const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.c_str(), -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

std::string ToAnsi(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

std::wstring FromUtf8(const std::u8string& text) { return ToWide(CP_UTF8, std::string(text.begin(), text.end())); }

void CloseIfOpen(HANDLE& h) {
  if (h) CloseHandle(h);
  h = nullptr;
}

void CloseAll(ChildPipes& pipes) {
  DWORD error = GetLastError();
  CloseIfOpen(pipes.inputRead);
  CloseIfOpen(pipes.inputWrite);
  CloseIfOpen(pipes.outputRead);
  CloseIfOpen(pipes.outputWrite);
  SetLastError(error);
}

// Time left of a wait that started at start; INFINITE stays.
DWORD Remaining(DWORD milliseconds, ULONGLONG start) {
  if (milliseconds == INFINITE) return INFINITE;
  ULONGLONG spent = GetTickCount64() - start;
  return spent >= milliseconds ? 0 : static_cast<DWORD>(milliseconds - spent);
}

void CALLBACK Wake(ULONG_PTR) {}

template <class Char>
std::basic_string<Char> Quote(const std::basic_string<Char>& arg) {
  static const Char special[] = {' ', '\t', '\r', '\n', '"', 0};
  if (!arg.empty() && arg.find_first_of(special) == std::basic_string<Char>::npos) return arg;
  std::basic_string<Char> out(1, '"');
  size_t slashes = 0;
  for (Char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    out.push_back(c);
    slashes = 0;
  }
  out.append(2 * slashes, '\\');
  out.push_back('"');
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ByteBuffer

ByteBuffer::ByteBuffer() : storage_(kChunk) {}

void ByteBuffer::Append(const char* data, size_t count) {
  if (storage_.size() - write_ < count) {
    if (storage_.size() - write_ + read_ < count) {
      storage_.resize(write_ + count);
    } else {
      std::memmove(storage_.data(), storage_.data() + read_, Size());
      write_ -= read_;
      read_ = 0;
    }
  }
  std::memcpy(storage_.data() + write_, data, count);
  write_ += count;
}

void ByteBuffer::Consume(size_t count) {
  if (count < Size())
    read_ += count;
  else
    Clear();
}

void ByteBuffer::Clear() { read_ = write_ = 0; }

// ---------------------------------------------------------------------------------------------
// Pipes and quoting

IoRequest::IoRequest(HANDLE file, HANDLE event, CommandChannel* channel, DWORD capacity, DWORD length)
    : overlapped{}, data(new char[capacity]()), length(length), file(file), event(event), channel(channel) {}

bool CreateOverlappedPipe(HANDLE* readHandle, HANDLE* writeHandle, LPSECURITY_ATTRIBUTES attributes, DWORD bufferSize,
                          DWORD readFlags, DWORD writeFlags) {
  if ((readFlags | writeFlags) & ~static_cast<DWORD>(FILE_FLAG_OVERLAPPED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (bufferSize == 0) bufferSize = kDefaultPipeBuffer;
  uint32_t serial = ++g_pipeCounter;
  wchar_t name[64];
  swprintf_s(name, _countof(name), L"\\\\.\\Pipe\\RemoteExeAnon.%08x.%08x", GetCurrentProcessId(), serial);
  HANDLE server =
      CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | readFlags, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                       bufferSize, bufferSize, 0, attributes);
  if (server == INVALID_HANDLE_VALUE) return false;
  HANDLE client =
      CreateFileW(name, GENERIC_WRITE, 0, attributes, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | writeFlags, nullptr);
  if (client == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    CloseHandle(server);
    SetLastError(error);
    return false;
  }
  *readHandle = server;
  *writeHandle = client;
  return true;
}

std::wstring QuoteArgument(const std::wstring& argument) { return Quote(argument); }
std::string QuoteArgument(const std::string& argument) { return Quote(argument); }

// ---------------------------------------------------------------------------------------------
// ProcessCreator

HANDLE ProcessCreator::StartProcess(const std::wstring& application, const std::wstring& commandLine, ChildPipes& pipes,
                                    bool hideWindow) {
  return Start(application, commandLine, pipes, hideWindow, nullptr, false);
}

HANDLE ProcessCreator::StartProcessAsUser(const std::wstring& application, const std::wstring& commandLine,
                                          ChildPipes& pipes, bool hideWindow, HANDLE token) {
  return Start(application, commandLine, pipes, hideWindow, token, true);
}

HANDLE ProcessCreator::Start(const std::wstring& application, const std::wstring& commandLine, ChildPipes& pipes,
                             bool hideWindow, HANDLE token, bool asUser) {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreateOverlappedPipe(&pipes.inputRead, &pipes.inputWrite, &sa, 0, 0, FILE_FLAG_OVERLAPPED)) return nullptr;
  if (!CreateOverlappedPipe(&pipes.outputRead, &pipes.outputWrite, &sa, 0, FILE_FLAG_OVERLAPPED, 0)) {
    CloseAll(pipes);
    return nullptr;
  }
  SetHandleInformation(pipes.inputWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(pipes.outputRead, HANDLE_FLAG_INHERIT, 0);

  // The pipes are always the child's standard handles: a channel without them reads nothing.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = pipes.inputRead;
  si.hStdOutput = pipes.outputWrite;
  si.hStdError = pipes.outputWrite;
  if (hideWindow) {
    si.dwFlags |= STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
  }
  LPCWSTR app = application.empty() ? nullptr : application.c_str();
  std::wstring line(commandLine.c_str());  // a modifiable copy up to the first NUL
  PROCESS_INFORMATION pi{};
  BOOL started;
  if (asUser) {
    LPVOID environment = nullptr;
    if (!CreateEnvironmentBlock(&environment, token, FALSE)) {
      CloseAll(pipes);
      return nullptr;
    }
    started = CreateProcessAsUserW(token, app, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                   environment, nullptr, &si, &pi);
    DWORD error = GetLastError();
    DestroyEnvironmentBlock(environment);
    SetLastError(error);
  } else {
    started = CreateProcessW(app, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  }
  if (!started) {
    CloseAll(pipes);
    return nullptr;
  }
  CloseHandle(pi.hThread);
  // The child holds its own copies; ours would keep the output open after it ended.
  CloseIfOpen(pipes.inputRead);
  CloseIfOpen(pipes.outputWrite);
  return pi.hProcess;
}

// ---------------------------------------------------------------------------------------------
// CommandChannel

CommandChannel::CommandChannel(HANDLE ioThread, HANDLE process, const ChildPipes& pipes)
    : ioThread_(ioThread),
      process_(process),
      outputEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      inputEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      drainedEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      pipes_(pipes) {
  QueueUserAPC(StartReading, ioThread_, reinterpret_cast<ULONG_PTR>(this));
}

CommandChannel::~CommandChannel() {
  Close();
  CloseHandle(outputEvent_);
  CloseHandle(inputEvent_);
  CloseHandle(drainedEvent_);
}

HANDLE CommandChannel::DuplicateProcess() {
  std::lock_guard<std::mutex> lock(stateLock_);
  HANDLE copy = nullptr;
  if (process_)
    DuplicateHandle(GetCurrentProcess(), process_, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

void CommandChannel::RequestDrain() {
  if (drainRequested_.exchange(true)) return;
  if (!QueueUserAPC(Drain, ioThread_, reinterpret_cast<ULONG_PTR>(this)))
    SetEvent(drainedEvent_);  // no I/O thread any more: nothing will be read
}

bool CommandChannel::WaitForExit(DWORD milliseconds) {
  if (WaitForSingleObject(drainedEvent_, 0) == WAIT_OBJECT_0) return true;
  HANDLE process = DuplicateProcess();
  if (!process) return true;  // closed
  ULONGLONG start = GetTickCount64();
  HANDLE handles[2] = {drainedEvent_, process};
  DWORD result = WaitForMultipleObjects(2, handles, FALSE, milliseconds);
  CloseHandle(process);
  if (result == WAIT_OBJECT_0 + 1) {
    RequestDrain();
    result = WaitForSingleObject(drainedEvent_, Remaining(milliseconds, start));
  }
  return result == WAIT_OBJECT_0;
}

DWORD CommandChannel::GetExitCode() {
  std::lock_guard<std::mutex> lock(stateLock_);
  if (process_) GetExitCodeProcess(process_, &exitCode_);
  return exitCode_;
}

HANDLE CommandChannel::GetProcessHandle() {
  std::lock_guard<std::mutex> lock(stateLock_);
  return process_;
}

DWORD CommandChannel::GetProcessId() {
  std::lock_guard<std::mutex> lock(stateLock_);
  return process_ ? ::GetProcessId(process_) : 0;
}

bool CommandChannel::WaitForOutput(DWORD milliseconds) {
  {
    std::lock_guard<std::mutex> lock(outputLock_);
    if (output_.Size()) return true;
  }
  HANDLE process = DuplicateProcess();
  if (!process) return false;  // closed, nothing buffered
  ULONGLONG start = GetTickCount64();
  HANDLE handles[3] = {outputEvent_, drainedEvent_, process};
  DWORD count = 3;
  DWORD result;
  for (;;) {
    result = WaitForMultipleObjects(count, handles, FALSE, Remaining(milliseconds, start));
    if (result != WAIT_OBJECT_0 + 2) break;
    RequestDrain();  // the child ended: wait for its last output instead
    count = 2;
  }
  CloseHandle(process);
  return result == WAIT_OBJECT_0;
}

std::string CommandChannel::ReadOutput() {
  // Reset under the lock the reader sets it under, so a set event always means unread output.
  std::lock_guard<std::mutex> lock(outputLock_);
  ResetEvent(outputEvent_);
  std::string out(output_.Data(), output_.Size());
  output_.Clear();
  return out;
}

std::wstring CommandChannel::ReadOutputW() {
  std::string bytes = ReadOutput();
  if (bytes.empty()) return {};
  int size = static_cast<int>(bytes.size());
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, out.data(), n);
  return out;
}

std::string CommandChannel::ReadOutputAfter(DWORD milliseconds) {
  Sleep(milliseconds);
  return ReadOutput();
}

std::wstring CommandChannel::ReadOutputAfterW(DWORD milliseconds) {
  Sleep(milliseconds);
  return ReadOutputW();
}

std::string CommandChannel::WaitAndReadOutput(DWORD milliseconds) {
  return WaitForOutput(milliseconds) ? ReadOutput() : std::string();
}

std::wstring CommandChannel::WaitAndReadOutputW(DWORD milliseconds) {
  return WaitForOutput(milliseconds) ? ReadOutputW() : std::wstring();
}

void CommandChannel::ClearOutput() {
  std::lock_guard<std::mutex> lock(outputLock_);
  ResetEvent(outputEvent_);
  output_.Clear();
}

size_t CommandChannel::OutputSize() {
  std::lock_guard<std::mutex> lock(outputLock_);
  return output_.Size();
}

const char* CommandChannel::OutputData() {
  std::lock_guard<std::mutex> lock(outputLock_);
  return output_.Data();
}

void CommandChannel::ConsumeOutput(size_t count) {
  std::lock_guard<std::mutex> lock(outputLock_);
  output_.Consume(count);
}

void CommandChannel::PostInput(const std::string& text) {
  ResetEvent(inputEvent_);
  auto length = static_cast<DWORD>(text.size());
  auto* req = new IoRequest(nullptr, inputEvent_, this, length + 3, length + 2);
  std::memcpy(req->data, text.data(), length);
  std::memcpy(req->data + length, "\r\n", 3);
  ++pendingWrites_;
  if (!QueueUserAPC(WriteCall, ioThread_, reinterpret_cast<ULONG_PTR>(req))) {
    inputFailed_ = true;
    --pendingWrites_;
    SetEvent(inputEvent_);
    delete req;
  }
}

void CommandChannel::PostInput(const std::wstring& text) { PostInput(ToAnsi(text)); }

void CommandChannel::PostInputAfter(const std::string& text, DWORD delay) {
  Sleep(delay);
  PostInput(text);
}

void CommandChannel::PostInputAfter(const std::wstring& text, DWORD delay) {
  Sleep(delay);
  PostInput(text);
}

bool CommandChannel::WaitInputWritten(DWORD milliseconds) {
  if (closed_) return false;
  return WaitForSingleObject(inputEvent_, milliseconds) == WAIT_OBJECT_0 && pendingWrites_ == 0 && !inputFailed_;
}

bool CommandChannel::WriteInput(const std::string& text, DWORD wait) {
  PostInput(text);
  return WaitInputWritten(wait);
}

bool CommandChannel::WriteInput(const std::wstring& text, DWORD wait) {
  PostInput(text);
  return WaitInputWritten(wait);
}

bool CommandChannel::WriteInput(const std::string& text, DWORD delay, DWORD wait) {
  Sleep(delay);
  return WriteInput(text, wait);
}

bool CommandChannel::WriteInput(const std::wstring& text, DWORD delay, DWORD wait) {
  Sleep(delay);
  return WriteInput(text, wait);
}

std::future<void> CommandChannel::RunAsync(std::function<void(CommandChannel*)> task) {
  return std::async(std::launch::async, [task = std::move(task), this] { task(this); });
}

void CommandChannel::Close() {
  std::lock_guard<std::mutex> lock(stateLock_);
  if (closed_) return;
  closed_ = true;
  // Every waiter wakes; later waits return at once.
  SetEvent(outputEvent_);
  SetEvent(inputEvent_);
  SetEvent(drainedEvent_);
  if (process_) {
    // A killed tool never reads as a success: exit code 1, taken once it has really ended.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, INFINITE);
    }
    GetExitCodeProcess(process_, &exitCode_);
    CloseHandle(process_);
    process_ = nullptr;
  }
  // Pending requests on these handles complete with ERROR_OPERATION_ABORTED on the I/O thread.
  CloseAll(pipes_);
}

// ---- I/O thread ----

bool CommandChannel::IssueRead(IoRequest* req) {
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    if (!closed_ && ReadFileEx(req->file, req->data, req->length, &req->overlapped, ReadDone)) return true;
  }
  DWORD error = GetLastError();
  readerDone_ = true;
  delete req;
  if (closed_) return false;
  if (error == ERROR_BROKEN_PIPE) {
    // The end of the output: the channel stays open; with the child gone, all is in.
    if (childEnded_) Drained();
  } else {
    Close();
  }
  return false;
}

void CALLBACK CommandChannel::StartReading(ULONG_PTR self) {
  auto* ch = reinterpret_cast<CommandChannel*>(self);
  HANDLE file;
  {
    std::lock_guard<std::mutex> lock(ch->stateLock_);
    file = ch->pipes_.outputRead;
  }
  ch->IssueRead(new IoRequest(file, ch->outputEvent_, ch, kChunk + 1, kChunk));
}

void CALLBACK CommandChannel::ReadDone(DWORD error, DWORD bytes, LPOVERLAPPED overlapped) {
  IoRequest* req = IoRequest::From(overlapped);
  CommandChannel* ch = req->channel;
  if (error != 0 || bytes == 0) {
    ch->readerDone_ = true;
    delete req;
    if (error == ERROR_BROKEN_PIPE || error == 0) {
      if (ch->childEnded_) ch->Drained();
    } else if (error != ERROR_OPERATION_ABORTED) {
      ch->Close();
    }
    return;
  }
  req->data[bytes] = 0;
  {
    std::lock_guard<std::mutex> lock(ch->outputLock_);
    ch->output_.Append(req->data, bytes);
    SetEvent(req->event);
  }
  if (ch->childEnded_) {
    // Draining: read on while the pipe still holds what the child wrote before its end.
    DWORD available = 0;
    bool more;
    {
      std::lock_guard<std::mutex> lock(ch->stateLock_);
      more = !ch->closed_ && PeekNamedPipe(req->file, nullptr, 0, nullptr, &available, nullptr) && available > 0;
    }
    if (!more) {
      ch->readerDone_ = true;
      delete req;
      ch->Drained();
      return;
    }
  }
  ch->IssueRead(req);
}

void CALLBACK CommandChannel::Drain(ULONG_PTR self) {
  auto* ch = reinterpret_cast<CommandChannel*>(self);
  ch->childEnded_ = true;
  if (ch->readerDone_) {
    ch->Drained();
    return;
  }
  // A read is pending. Bytes the layer has already taken for it are queued as its completion
  // before this peek answers, so a confirmation queued now runs after that completion.
  DWORD available = 0;
  BOOL peeked;
  {
    std::lock_guard<std::mutex> lock(ch->stateLock_);
    peeked = !ch->closed_ && PeekNamedPipe(ch->pipes_.outputRead, nullptr, 0, nullptr, &available, nullptr);
  }
  if (peeked && available == 0)
    QueueUserAPC(ConfirmDrained, ch->ioThread_, self);
  else if (!peeked && GetLastError() != ERROR_BROKEN_PIPE)
    ch->Drained();
  // Otherwise the pending read completes with the rest, or with the end of the pipe.
}

void CALLBACK CommandChannel::ConfirmDrained(ULONG_PTR self) { reinterpret_cast<CommandChannel*>(self)->Drained(); }

void CommandChannel::Drained() { SetEvent(drainedEvent_); }

void CALLBACK CommandChannel::WriteCall(ULONG_PTR request) {
  auto* req = reinterpret_cast<IoRequest*>(request);
  CommandChannel* ch = req->channel;
  bool issued;
  {
    std::lock_guard<std::mutex> lock(ch->stateLock_);
    req->file = ch->pipes_.inputWrite;
    issued = !ch->closed_ && WriteFileEx(req->file, req->data, req->length, &req->overlapped, WriteDone);
  }
  if (!issued) WriteDone(GetLastError(), 0, &req->overlapped);
}

void CALLBACK CommandChannel::WriteDone(DWORD error, DWORD bytes, LPOVERLAPPED overlapped) {
  IoRequest* req = IoRequest::From(overlapped);
  CommandChannel* ch = req->channel;
  // A failed write leaves the channel open: the child's output is still to be read.
  if (error != 0 || bytes != req->length) ch->inputFailed_ = true;
  --ch->pendingWrites_;
  SetEvent(req->event);
  delete req;
}

// ---------------------------------------------------------------------------------------------
// CommandInteractor

CommandInteractor::CommandInteractor() : CommandInteractor(true) {}

CommandInteractor::CommandInteractor(bool hideWindow) : hideWindow_(hideWindow) {
  std::promise<HANDLE> published;
  std::future<HANDLE> handle = published.get_future();
  ioThread_ = std::thread([this, &published] {
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    published.set_value(self);
    while (!stop_) SleepEx(INFINITE, TRUE);
  });
  ioThreadHandle_ = handle.get();
}

CommandInteractor::~CommandInteractor() {
  // Closing first cancels every pending request; their completions run on the I/O thread
  // before the wake-up call, so each request is freed before the thread ends.
  for (auto& channel : channels_) channel->Close();
  stop_ = true;
  QueueUserAPC(Wake, ioThreadHandle_, 0);
  ioThread_.join();
  CloseHandle(ioThreadHandle_);
  channels_.clear();
}

CommandChannel* CommandInteractor::RunW(const std::wstring& commandLine) { return Run(L"", commandLine, nullptr); }

CommandChannel* CommandInteractor::RunA(const std::string& commandLine) { return RunW(ToWide(CP_ACP, commandLine)); }

CommandChannel* CommandInteractor::RunUtf8(const std::string& commandLine) {
  return RunW(ToWide(CP_UTF8, commandLine));
}

CommandChannel* CommandInteractor::RunWithArgs(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::wstring line = L" ";
  for (const auto& arg : args) line += L" " + QuoteArgument(arg);
  return Run(program, line, nullptr);
}

CommandChannel* CommandInteractor::RunWithArgs(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::wstring> wide;
  for (const auto& arg : args) wide.push_back(ToWide(CP_ACP, arg));
  return RunWithArgs(ToWide(CP_ACP, program), wide);
}

CommandChannel* CommandInteractor::RunWithArgs(const std::u8string& program, const std::vector<std::u8string>& args) {
  std::vector<std::wstring> wide;
  for (const auto& arg : args) wide.push_back(FromUtf8(arg));
  return RunWithArgs(FromUtf8(program), wide);
}

CommandChannel* CommandInteractor::Run(const std::wstring& application, const std::wstring& commandLine, HANDLE token) {
  ChildPipes pipes;
  HANDLE process = token ? StartProcessAsUser(application, commandLine, pipes, hideWindow_, token)
                         : StartProcess(application, commandLine, pipes, hideWindow_);
  if (!process) return nullptr;
  auto channel = std::make_unique<CommandChannel>(ioThreadHandle_, process, pipes);
  std::lock_guard<std::mutex> lock(channelsLock_);
  channels_.push_back(std::move(channel));
  return channels_.back().get();
}

}  // namespace command_interaction
