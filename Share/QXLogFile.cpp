#include "QXLogFile.h"

#include <spdlog/common.h>

namespace QXLogInit {

namespace {

// What the runtime's file buffer holds before a write; a flush writes sooner.
constexpr size_t kBufferSize = 4096;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A log statement sits between a caller's failed call and its GetLastError: the file calls here
// must not change what the caller reads.
class KeepLastError {
 public:
  KeepLastError() : error_(GetLastError()) {}
  ~KeepLastError() { SetLastError(error_); }
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

 private:
  DWORD error_;
};

}  // namespace

LogFileSink::LogFileSink(std::wstring path, uint64_t maxSize, size_t maxFiles, bool truncate)
    : path_(std::move(path)), maxSize_(maxSize), maxFiles_(maxFiles) {
  KeepLastError keep;
  if (!Open(truncate ? CREATE_ALWAYS : OPEN_ALWAYS)) throw spdlog::spdlog_ex("the log file cannot be opened");
}

LogFileSink::~LogFileSink() {
  KeepLastError keep;
  WritePending();
  Close();
}

// "QXLog.log" gives "QXLog.3.log"; a name without extension (or a dot file) gets ".3" appended.
std::wstring LogFileSink::RotatedName(const std::wstring& path, size_t index) {
  if (index == 0) return path;
  size_t dot = path.rfind(L'.');
  size_t folder = path.find_last_of(L"\\/");
  size_t nameStart = folder == std::wstring::npos ? 0 : folder + 1;
  if (dot == std::wstring::npos || dot <= nameStart || dot + 1 == path.size())
    return path + L"." + std::to_wstring(index);
  return path.substr(0, dot) + L"." + std::to_wstring(index) + path.substr(dot);
}

void LogFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  KeepLastError keep;
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  // An empty file is never rotated: a line longer than the limit goes into a file of its own.
  if (maxSize_ && size_ > 0 && size_ + line.size() > maxSize_) {
    WritePending();
    if (size_ > 0) Rotate();
  }
  pending_.append(line.data(), line.size());
  size_ += line.size();
  if (pending_.size() >= kBufferSize) WritePending();
}

void LogFileSink::flush_() {
  KeepLastError keep;
  WritePending();
}

bool LogFileSink::Open(DWORD disposition) {
  // Shared and appended to: a second instance of the program writes its lines into the same file.
  file_ = CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER end{};
  if (file_ != INVALID_HANDLE_VALUE && SetFilePointerEx(file_, LARGE_INTEGER{}, &end, FILE_END)) {
    size_ = static_cast<uint64_t>(end.QuadPart) + pending_.size();
    return true;
  }
  Close();
  return false;
}

void LogFileSink::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

// What does not reach the file is lost; size_ keeps counting only what did.
void LogFileSink::WritePending() {
  if (pending_.empty()) return;
  DWORD written = 0;
  if (file_ != INVALID_HANDLE_VALUE || Open(OPEN_ALWAYS))
    WriteFile(file_, pending_.data(), static_cast<DWORD>(pending_.size()), &written, nullptr);
  size_ -= pending_.size() - written;
  pending_.clear();
}

// The live file becomes number 1. When a step fails (someone holds one of the files open without
// sharing deletion) the live file is opened again and grows on; the next line tries again.
void LogFileSink::Rotate() {
  Close();
  bool moved = ShiftOlderFiles() && (maxFiles_ == 0 || MoveFileExW(path_.c_str(), Rotated(1).c_str(), 0));
  Open(moved ? CREATE_ALWAYS : OPEN_ALWAYS);
}

// Frees number 1 by moving the files below the first free number up one; when every number is
// taken the oldest is deleted first. Files above a free number stay, so a rotation that stopped
// half-way loses nothing when it is tried again.
bool LogFileSink::ShiftOlderFiles() {
  if (maxFiles_ == 0) return true;
  size_t free = 1;
  while (free < maxFiles_ && Exists(Rotated(free))) ++free;
  if (Exists(Rotated(free)) && !DeleteFileW(Rotated(free).c_str())) return false;
  for (size_t i = free; i > 1; --i)
    if (!MoveFileExW(Rotated(i - 1).c_str(), Rotated(i).c_str(), 0)) return false;
  return true;
}

}  // namespace QXLogInit
