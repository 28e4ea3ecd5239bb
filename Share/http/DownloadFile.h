// One file over the blocking HTTP client into a folder, digested as it arrives; the outcome is a
// code and a text kept in the task.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class DownloadFileTask {
 public:
  using ProgressCallback = std::function<void(int32_t percent)>;

  DownloadFileTask() { Reset(); }
  explicit DownloadFileTask(const std::wstring& url) : url_(url) { Reset(); }

  // Empties folder and name and clears cancel and the progress callback; url, size and error
  // text stay.
  void Reset();
  // A backslash is added unless the folder ends in one or in a slash; an empty folder stays empty.
  void SetSaveDir(const std::wstring& folder);
  void SetFileName(const std::wstring& name) { name_ = name; }
  void SetFileSize(uint64_t size) { size_ = size; }
  void SetProgressCallback(ProgressCallback progress) { progress_ = std::move(progress); }
  // From any thread; the running download stops at its next block or progress report.
  void Cancel() { cancelled_ = true; }
  std::wstring GetUrl() const { return url_; }
  std::wstring GetErrorText() const { return error_; }

 private:
  friend int32_t DownloadFileByHttp(DownloadFileTask& task, std::wstring& digest);

  std::wstring folder_;
  std::wstring name_;
  std::wstring url_;
  uint64_t size_ = 0;
  std::atomic<bool> cancelled_{false};
  ProgressCallback progress_;
  std::wstring error_;
};

// 0 when the file arrived (digest then holds its MD5 in capitals) or a complete file was kept
// (a non-empty digest on entry vouches for it); -2 for a missing url, folder or name; -3 when the
// file cannot be opened or written; -99 cancelled; a libcurl code; -1 without a response; the
// HTTP status when it is not 200. Throws what the HTTP client throws for a url it refuses.
int32_t DownloadFileByHttp(DownloadFileTask& task, std::wstring& digest);
