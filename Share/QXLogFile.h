// The log's files, written through the machine's own file calls so that share modes, drive
// quotas and fault rules reach them as they reach every other file. Only QXLog.cpp and tests
// include this: it brings in spdlog's sink base.
#pragma once
#include <windows.h>

#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace QXLogInit {

// One log file. Lines collect in a buffer that is written when it fills or on a flush. A write
// that fails (a full drive, a write fault) loses the lines it held and nothing else: the logger
// goes on, the lines before stay, and no error reaches the caller or its last error.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens the file (emptied with `truncate`, else appended to), shared for reading only, so
  // others may read the live log but no one else writes it. Throws spdlog_ex when it cannot be
  // opened. maxSize 0: never rotated; otherwise a line that would take the file past maxSize
  // first rotates it to "name.1.ext" .. "name.<maxFiles>.ext", 1 the newest.
  LogFileSink(std::wstring path, uint64_t maxSize, size_t maxFiles, bool truncate);
  ~LogFileSink() override;
  LogFileSink(const LogFileSink&) = delete;
  LogFileSink& operator=(const LogFileSink&) = delete;

  // The name of rotated file `index` of the log file `path` (0 is the live file).
  static std::wstring RotatedName(const std::wstring& path, size_t index);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  bool Open(DWORD disposition);
  void Close();
  void WritePending();
  void Rotate();
  bool ShiftOlderFiles();
  std::wstring Rotated(size_t index) const { return RotatedName(path_, index); }

  const std::wstring path_;
  const uint64_t maxSize_;
  const size_t maxFiles_;
  HANDLE file_ = INVALID_HANDLE_VALUE;  // mutex_; invalid after a failed reopen
  uint64_t size_ = 0;                   // mutex_: bytes in the file plus pending_
  std::string pending_;                 // mutex_: lines not written yet
};

}  // namespace QXLogInit
