// What the online reinstall's and the USB maker's downloads check alike: names from the server that
// stay plain, one GET that writes only the body asked for, the target opened for appending, a file
// that counts only with its size and digest, and the verdict on a transfer that ended short.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace DownloadTransfer {

// Asked while a transfer or a digest runs: true ends it.
using StopQuery = std::function<bool()>;

// A file name from a server that stays one plain name inside its folder.
bool IsPlainFileName(const std::string& name);
// The image's local name "<md5>.<suffix>": 32 hex digits, and 1 to 8 letters or digits.
bool IsImageFileName(const std::string& md5, const std::string& suffix);

// What one GET gave.
struct Body {
  int32_t code = 0;      // libcurl's result
  int32_t status = -1;   // -1 without a reply
  bool refused = false;  // a reply other than 200 (206 when resuming): not one byte reached the sink
};

// GET of url with the download headers from byte `offset` on, 3 s to connect. No byte for the
// service settings' stall time, or a stop, ends it like a cut.
Body Fetch(const std::string& url, uint64_t offset, const std::function<bool(const char*, size_t)>& sink,
           const StopQuery& stopped);

// A file opened for appending raw bytes (created when missing).
class AppendFile {
 public:
  explicit AppendFile(const std::wstring& path);
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
  // False, the system error kept (ERROR_DISK_FULL for a short write), when the file took less
  // than all of it; later writes fail too.
  bool Write(const char* data, size_t size);
  bool Good() const { return IsOpen() && good_; }
  void Close();

 private:
  HANDLE file_;
  bool good_ = true;
};

// The file's MD5 is md5 (hex, any case); `computed` false when it could not be read (or a stop).
bool DigestEquals(const std::wstring& path, const std::string& md5, const StopQuery& stopped, bool* computed);
// The file exists with exactly `size` bytes and the digest md5.
bool IsComplete(const std::wstring& path, uint64_t size, const std::string& md5, const StopQuery& stopped,
                bool* computed = nullptr);

// What an attempt finds at its target before it asks the server.
enum class Found { kNothing, kComplete, kPartial };
struct Existing {
  Found found = Found::kNothing;
  uint64_t size = 0;  // kComplete, kPartial: the bytes present
};
// A full-size file of another digest and an oversized one are deleted (fetched again from 0), and
// so is a shorter one that cannot be resumed; a digest cut short by a stop deletes nothing.
Existing Examine(const std::wstring& path, uint64_t size, const std::string& md5, const StopQuery& stopped,
                 bool resumable);

// A transfer that ended with fewer bytes than the file has.
struct ShortTransfer {
  const wchar_t* tag = L"";  // the log's prefix
  std::wstring path;
  std::wstring url;
  uint64_t received = 0;  // what the log shows as downloaded
  uint64_t expected = 0;  // the file's size
  uint64_t missing = 0;   // what must still fit on the drive, besides 1 GiB to spare
  DWORD error = 0;        // the system error to log
  // HTTP: libcurl's code, and only a cut (non-zero) asks whether the network is there; P2SP: none,
  // always asked.
  std::optional<int32_t> curlCode;
};
enum class ShortEnd {
  kRetry,        // another attempt may finish it
  kNoSpace,      // the drive lacks `need` bytes
  kNoNetwork,    // the machine has no network
  kFreeUnknown,  // the drive's free space cannot be read
};
// Logged as the downloads log it; `need` is the space wanted on path's drive.
ShortEnd JudgeShortTransfer(const ShortTransfer& t, uint64_t* need);

}  // namespace DownloadTransfer
