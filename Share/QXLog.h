// The log of the whole program: a process-wide registry of spdlog loggers keyed by a log id, and
// the call-site macros every unit logs through. spdlog itself stays in QXLog.cpp and its file sink
// (QXLogFile.h); call sites see only fmt's core (for the compile-time format checks) and spdlog's
// forward declarations.
#pragma once
#include <windows.h>

#include <fmt/core.h>
#include <spdlog/fwd.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace QXLogInit {

// The one id in use: the characters "qxtg", the first in the most significant byte.
constexpr int kLogId = ('q' << 24) | ('x' << 16) | ('t' << 8) | 'g';

// spdlog's level numbers (checked against spdlog in QXLog.cpp).
constexpr spdlog::level::level_enum kLevelTrace = static_cast<spdlog::level::level_enum>(0);
constexpr spdlog::level::level_enum kLevelInfo = static_cast<spdlog::level::level_enum>(2);
constexpr spdlog::level::level_enum kLevelWarning = static_cast<spdlog::level::level_enum>(3);
constexpr spdlog::level::level_enum kLevelError = static_cast<spdlog::level::level_enum>(4);

// One logger and where it writes. Destroying one empties spdlog's registry of every logger.
class CQXLog {
 public:
  explicit CQXLog(std::wstring folder = L"");
  virtual ~CQXLog();
  CQXLog(const CQXLog&) = delete;
  CQXLog& operator=(const CQXLog&) = delete;

  // A file name from the local time ("2024-03-05_14-07-09.log") in the folder, made first.
  virtual void MakeFileName();
  // Makes the spdlog logger; errors leave `enabled` false.
  virtual void CreateLogger(const std::string& pattern) = 0;

  // Makes the folder tree, then file path = folder + name.
  void SetFileName(const std::wstring& name);
  void SetLevel(spdlog::level::level_enum level);

  std::shared_ptr<spdlog::logger> logger;
  int64_t fileTime = 0;  // time_t of the dated file name, 0 when none was made
  bool enabled = false;  // call sites test it before every statement
  std::string name;      // spdlog logger name
  std::wstring filePath;
  std::wstring folder;
};

// Rotating file "rotat_logger_..." on the file path, registered with spdlog, flushed per line.
class FileLogger : public CQXLog {
 public:
  explicit FileLogger(std::wstring folder);
  void CreateLogger(const std::string& pattern) override;
};

// Colour console plus a truncated plain file, not registered; its file fills on FlushLogger.
class MultiLogger : public CQXLog {
 public:
  explicit MultiLogger(std::wstring folder);
  void CreateLogger(const std::string& pattern) override;
};

// Colour console on standard output, registered.
class ConsoleLogger : public CQXLog {
 public:
  ConsoleLogger();
  void MakeFileName() override;
  void CreateLogger(const std::string& pattern) override;
};

struct LoggerEntry {
  std::wstring folder;  // ends in "\" once set through SetLogFolder
  std::string pattern = "[%Y-%m-%d %H:%M:%S.%e][%l][%s:%#] %v";
  std::unique_ptr<CQXLog> logger;
};

// The registry. Filled at start-up before other threads run, then only read, so it takes no lock.
class CLogMgr {
 public:
  static CLogMgr* Instance();

  void SetLogFolder(std::wstring folder, int id);
  // Mode 0 console, 1 console and dated file, 2 rotating file; true also when the id already
  // has a logger (left as it is) and when the new one could not be made (then disabled).
  bool InitLogger(int mode, std::wstring fileName, int id);
  // "console", "file" or "both"; spdlog's default level stays.
  bool InitLoggerByName(const std::wstring& mode, const std::wstring& fileName, int id);
  // For loggers made afterwards.
  void SetLogPattern(const std::string& pattern, int id);
  void SetLogPattern(const std::wstring& pattern, int id);
  bool HasLogger(int id) const;
  // Null while the id has no logger (an unknown id gets an empty entry).
  CQXLog* GetLogger(int id);
  // Writes out what the id's logger holds; id 0: every logger.
  static void FlushLogger(int id);
  // Destroy the logger objects; the entries stay, without logger, so statements are skipped.
  void ReleaseAllLoggers();
  void ReleaseLogger(int id);
  ~CLogMgr();

 private:
  CLogMgr() = default;
  LoggerEntry& Entry(int id);

  std::map<int, LoggerEntry> entries_;
};

// Ten characters of "A-Z0-9" from a generator seeded once per process.
std::string MakeLoggerSuffix();
// Makes every missing folder of a Windows path; whether the path exists afterwards.
bool CreateFolderTree(const std::wstring& path);
// ReleaseSemaphore, retried every 20 ms while the semaphore is full.
bool ReleaseSemaphoreRetry(HANDLE semaphore, LONG releaseCount, LONG* previousCount);
// Appends the text in pieces of `length` characters (at least 1); a shorter text whole.
void SplitByLength(const std::wstring& text, size_t length, std::vector<std::wstring>& pieces);
// Creates and removes a file named after the local time in the folder.
bool TestFolderWritable(const std::wstring& folder);

// ---- call sites ----------------------------------------------------------------------------

struct SourceLoc {
  const char* file;
  int line;
  const char* function;
};

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

namespace detail {

template <class T>
constexpr bool kNarrowText = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                             std::is_same_v<T, const char*> || std::is_same_v<T, char*>;
template <class T>
constexpr bool kWideText = std::is_same_v<T, std::wstring> || std::is_same_v<T, std::wstring_view> ||
                           std::is_same_v<T, const wchar_t*> || std::is_same_v<T, wchar_t*>;

// A wide format takes narrow texts as UTF-8 widened; a narrow format wide texts as UTF-8.
template <class T>
using WideArg = std::conditional_t<kNarrowText<std::decay_t<T>>, std::wstring, std::decay_t<T>>;
template <class T>
using NarrowArg = std::conditional_t<kWideText<std::decay_t<T>>, std::string, std::decay_t<T>>;

template <class T>
decltype(auto) ToWideArg(const T& value) {
  if constexpr (kNarrowText<std::decay_t<T>>)
    return FromUtf8(value);
  else
    return (value);
}
template <class T>
decltype(auto) ToNarrowArg(const T& value) {
  if constexpr (kWideText<std::decay_t<T>>)
    return ToUtf8(value);
  else
    return (value);
}

using WideContext = fmt::buffer_context<wchar_t>;

void WriteWide(CQXLog& log, const SourceLoc& loc, spdlog::level::level_enum level,
               fmt::basic_string_view<wchar_t> format, fmt::basic_format_args<WideContext> args);
void WriteNarrow(CQXLog& log, const SourceLoc& loc, spdlog::level::level_enum level, fmt::string_view format,
                 fmt::format_args args);

}  // namespace detail

template <class... Args>
using WideFormat = fmt::basic_format_string<wchar_t, fmt::type_identity_t<detail::WideArg<Args>>...>;
template <class... Args>
using NarrowFormat = fmt::basic_format_string<char, fmt::type_identity_t<detail::NarrowArg<Args>>...>;

// One statement: the message is formatted (wide messages go to the file as UTF-8) and handed to
// the logger's spdlog logger with the layer clock's time.
template <class... Args>
void Write(CQXLog& log, const SourceLoc& loc, spdlog::level::level_enum level, WideFormat<Args...> format,
           const Args&... args) {
  detail::WriteWide(log, loc, level, fmt::basic_string_view<wchar_t>(format),
                    fmt::make_format_args<detail::WideContext>(detail::ToWideArg(args)...));
}
template <class... Args>
void Write(CQXLog& log, const SourceLoc& loc, spdlog::level::level_enum level, NarrowFormat<Args...> format,
           const Args&... args) {
  detail::WriteNarrow(log, loc, level, fmt::string_view(format), fmt::make_format_args(detail::ToNarrowArg(args)...));
}

}  // namespace QXLogInit

#define QXLOG_AT_(level, ...)                                                                                      \
  do {                                                                                                             \
    ::QXLogInit::CLogMgr* qxlogMgr_ = ::QXLogInit::CLogMgr::Instance();                                            \
    if (qxlogMgr_->HasLogger(::QXLogInit::kLogId)) {                                                               \
      ::QXLogInit::CQXLog* qxlog_ = qxlogMgr_->GetLogger(::QXLogInit::kLogId);                                     \
      if (qxlog_ && qxlog_->enabled)                                                                               \
        ::QXLogInit::Write(*qxlog_, ::QXLogInit::SourceLoc{__FILE__, __LINE__, __FUNCTION__}, level, __VA_ARGS__); \
    }                                                                                                              \
  } while (0)

// QXLOG_INFO(L"init xl sdk failed, error code: {}", code): narrow or wide "{}" formats.
#define QXLOG_TRACE(...) QXLOG_AT_(::QXLogInit::kLevelTrace, __VA_ARGS__)
#define QXLOG_INFO(...) QXLOG_AT_(::QXLogInit::kLevelInfo, __VA_ARGS__)
#define QXLOG_WARNING(...) QXLOG_AT_(::QXLogInit::kLevelWarning, __VA_ARGS__)
#define QXLOG_ERROR(...) QXLOG_AT_(::QXLogInit::kLevelError, __VA_ARGS__)
