#include "QXLog.h"

#include <fmt/xchar.h>
#include <shlwapi.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <mutex>
#include <random>

#include "ByteSizeTime.h"
#include "FileHelper.h"
#include "QXLogFile.h"
#include "StringConvert.h"
#include "StringHelper.h"

namespace QXLogInit {

static_assert(kLevelTrace == spdlog::level::trace && kLevelInfo == spdlog::level::info &&
              kLevelWarning == spdlog::level::warn && kLevelError == spdlog::level::err);

namespace {

constexpr size_t kMaxFileSize = 52428800;  // 50 MiB
constexpr size_t kMaxFiles = 10;

// spdlog turns the time into calendar fields with the C library, which knows the host's zone,
// not the machine's: it is handed the machine's local time and prints it as it stands.
spdlog::log_clock::time_point LocalNow() {
  FILETIME utc, local;
  GetSystemTimeAsFileTime(&utc);
  FileTimeToLocalFileTime(&utc, &local);
  constexpr int64_t kUnixEpoch = 116444736000000000;  // 1970-01-01 in FILETIME units
  int64_t units =
      static_cast<int64_t>((static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime) - kUnixEpoch;
  return spdlog::log_clock::time_point(
      std::chrono::duration_cast<spdlog::log_clock::duration>(std::chrono::nanoseconds(units * 100)));
}

void ApplyPattern(spdlog::logger& logger, const std::string& pattern) {
  logger.set_formatter(std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::utc, "\r\n"));
}

void Emit(CQXLog& log, const SourceLoc& loc, spdlog::level::level_enum level, std::string_view text) {
  if (!log.logger) return;
  log.logger->log(LocalNow(), spdlog::source_loc{loc.file, loc.line, loc.function}, level,
                  spdlog::string_view_t(text.data(), text.size()));
}

}  // namespace

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  WideToCodePage(std::wstring(text), TextEncoding::Utf8, out);
  return out;
}

std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  CodePageToWide(std::string(text), TextEncoding::Utf8, out);
  return out;
}

namespace detail {

void WriteWide(CQXLog& log, const SourceLoc& loc, spdlog::level::level_enum level,
               fmt::basic_string_view<wchar_t> format, fmt::basic_format_args<WideContext> args) {
  try {
    Emit(log, loc, level, ToUtf8(fmt::vformat(format, args)));
  } catch (const std::exception&) {
    // A statement never fails its caller.
  }
}

void WriteNarrow(CQXLog& log, const SourceLoc& loc, spdlog::level::level_enum level, fmt::string_view format,
                 fmt::format_args args) {
  try {
    Emit(log, loc, level, fmt::vformat(format, args));
  } catch (const std::exception&) {
  }
}

}  // namespace detail

// ---- logger objects ------------------------------------------------------------------------

CQXLog::CQXLog(std::wstring folder) : folder(std::move(folder)) {}

CQXLog::~CQXLog() {
  spdlog::drop_all();
  enabled = false;
}

void CQXLog::MakeFileName() {
  __time64_t now = _time64(nullptr);
  tm local{};
  localtime_s(&local, &now);
  std::wstring fileName = StrFormatW(L"%.4d-%.2d-%.2d_%.2d-%.2d-%.2d.log", local.tm_year + 1900, local.tm_mon + 1,
                                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  CreateFolderTree(folder);
  filePath = folder + fileName;
  fileTime = now;
}

void CQXLog::SetFileName(const std::wstring& fileName) {
  CreateFolderTree(folder);
  filePath = folder + fileName;
}

void CQXLog::SetLevel(spdlog::level::level_enum level) {
  if (logger) logger->set_level(level);
}

FileLogger::FileLogger(std::wstring folder) : CQXLog(std::move(folder)) {}

void FileLogger::CreateLogger(const std::string& pattern) {
  name = "rotat_logger_" + MakeLoggerSuffix();
  try {
    auto made = spdlog::synchronous_factory::create<LogFileSink>(name, filePath, kMaxFileSize, kMaxFiles, false);
    ApplyPattern(*made, pattern);
    made->set_level(spdlog::level::trace);
    logger = std::move(made);
  } catch (const std::exception&) {
    // Left disabled: every statement of this id is skipped.
  }
  if (logger) {
    enabled = true;
    spdlog::flush_on(spdlog::level::trace);
  }
}

MultiLogger::MultiLogger(std::wstring folder) : CQXLog(std::move(folder)) {}

void MultiLogger::CreateLogger(const std::string& pattern) {
  name = "multi_" + MakeLoggerSuffix();
  try {
    auto fileSink = std::make_shared<LogFileSink>(filePath, 0, 0, true);
    fileSink->set_level(spdlog::level::trace);
    auto consoleSink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    consoleSink->set_level(spdlog::level::trace);
    auto made = std::make_shared<spdlog::logger>(name, spdlog::sinks_init_list{consoleSink, fileSink});
    ApplyPattern(*made, pattern);
    logger = std::move(made);
  } catch (const std::exception&) {
  }
  if (logger) {
    enabled = true;
    spdlog::flush_on(spdlog::level::trace);  // registered loggers only: this one is not
  }
}

ConsoleLogger::ConsoleLogger() = default;

void ConsoleLogger::MakeFileName() {}

void ConsoleLogger::CreateLogger(const std::string& pattern) {
  name = "console_" + MakeLoggerSuffix();
  try {
    auto made = spdlog::stdout_color_mt(name);
    ApplyPattern(*made, pattern);
    logger = std::move(made);
  } catch (const std::exception&) {
  }
  if (logger) enabled = true;
}

// ---- registry ------------------------------------------------------------------------------

CLogMgr* CLogMgr::Instance() {
  static CLogMgr* instance = new CLogMgr;  // lives until the process ends
  return instance;
}

LoggerEntry& CLogMgr::Entry(int id) { return entries_[id]; }

void CLogMgr::SetLogFolder(std::wstring folder, int id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) {
    it = entries_.emplace(id, LoggerEntry()).first;
    it->second.folder = std::move(folder);
  }
  std::wstring& stored = it->second.folder;
  if (!stored.empty() && stored.back() != L'\\') stored += L'\\';
}

namespace {

std::unique_ptr<CQXLog> MakeLogger(int mode, const std::wstring& fileName, const LoggerEntry& entry, bool setLevel) {
  std::unique_ptr<CQXLog> made;
  switch (mode) {
    case 0:
      made = std::make_unique<ConsoleLogger>();
      made->CreateLogger(entry.pattern);
      if (setLevel) made->SetLevel(spdlog::level::trace);
      break;
    case 1:
      made = std::make_unique<MultiLogger>(entry.folder);
      made->MakeFileName();
      made->CreateLogger(entry.pattern);
      if (setLevel) made->SetLevel(spdlog::level::trace);
      break;
    case 2:
      made = std::make_unique<FileLogger>(entry.folder);
      made->SetFileName(fileName);
      made->CreateLogger(entry.pattern);
      break;
    default:
      break;
  }
  return made;
}

}  // namespace

bool CLogMgr::InitLogger(int mode, std::wstring fileName, int id) {
  LoggerEntry& entry = Entry(id);
  if (entry.logger) return true;
  auto made = MakeLogger(mode, fileName, entry, true);
  if (!made) return false;
  entry.logger = std::move(made);
  return true;
}

bool CLogMgr::InitLoggerByName(const std::wstring& mode, const std::wstring& fileName, int id) {
  int number;
  if (mode == L"console")
    number = 0;
  else if (mode == L"both")
    number = 1;
  else if (mode == L"file")
    number = 2;
  else
    return false;
  LoggerEntry& entry = Entry(id);
  if (entry.logger) return true;
  entry.logger = MakeLogger(number, fileName, entry, false);
  return true;
}

void CLogMgr::SetLogPattern(const std::string& pattern, int id) { Entry(id).pattern = pattern; }

void CLogMgr::SetLogPattern(const std::wstring& pattern, int id) { Entry(id).pattern = ToUtf8(pattern); }

bool CLogMgr::HasLogger(int id) const { return entries_.count(id) != 0; }

CQXLog* CLogMgr::GetLogger(int id) { return Entry(id).logger.get(); }

void CLogMgr::FlushLogger(int id) {
  auto flush = [](const LoggerEntry& entry) {
    if (entry.logger && entry.logger->logger) entry.logger->logger->flush();
  };
  CLogMgr* mgr = Instance();
  if (id != 0) {
    auto it = mgr->entries_.find(id);
    if (it != mgr->entries_.end()) flush(it->second);
    return;
  }
  for (const auto& [key, entry] : mgr->entries_) flush(entry);
}

void CLogMgr::ReleaseAllLoggers() {
  for (auto& [key, entry] : entries_) entry.logger.reset();
}

void CLogMgr::ReleaseLogger(int id) {
  auto it = entries_.find(id);
  if (it != entries_.end()) it->second.logger.reset();
}

CLogMgr::~CLogMgr() {
  for (auto& [id, entry] : entries_) {
    if (!entry.logger) continue;
    FlushLogger(id);
    entry.logger.reset();
  }
}

// ---- routines ------------------------------------------------------------------------------

std::string MakeLoggerSuffix() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mutex mutex;
  // Seeded once: two loggers made in the same second must not share a name.
  static std::mt19937 generator = [] {
    unsigned int seed[4] = {};
    for (auto& s : seed) rand_s(&s);
    std::seed_seq sequence(std::begin(seed), std::end(seed));
    return std::mt19937(sequence);
  }();
  std::lock_guard<std::mutex> lock(mutex);
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix += kAlphabet[generator() % 36];
  return suffix;
}

bool CreateFolderTree(const std::wstring& path) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  auto exists = [](const std::wstring& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; };
  for (size_t pos = path.find(L'\\'); pos != std::wstring::npos; pos = path.find(L'\\', pos + 1)) {
    std::wstring prefix = path.substr(0, pos);
    if (!prefix.empty() && !exists(prefix)) CreateDirectoryW(prefix.c_str(), nullptr);
  }
  if (!exists(path)) CreateDirectoryW(path.c_str(), nullptr);
  return exists(path);
}

bool ReleaseSemaphoreRetry(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  if (!semaphore) return false;
  while (!ReleaseSemaphore(semaphore, releaseCount, previousCount)) {
    if (GetLastError() != ERROR_TOO_MANY_POSTS) return false;
    Sleep(20);
  }
  return true;
}

void SplitByLength(const std::wstring& text, size_t length, std::vector<std::wstring>& pieces) {
  if (text.size() < length) {
    pieces.push_back(text);
    return;
  }
  for (size_t pos = 0; pos < text.size(); pos += length) pieces.push_back(text.substr(pos, length));
}

bool TestFolderWritable(const std::wstring& folder) {
  if (folder.empty()) return false;
  std::wstring path = folder;
  PathAddSlash(path);
  if (!IsDirectory(path.c_str())) return false;
  std::wstring probe;
  bool made = false;
  for (int attempt = 0; attempt < 5 && !made; ++attempt) {
    probe = StrFormatW(L"%s%s.txt", path.c_str(), GetLocalTimeString(L"%.4d%.2d%.2d#%.2d-%.2d-%.2d.%.3d").c_str());
    if (probe.size() >= MAX_PATH) return false;
    HANDLE file =
        CreateFileW(probe.c_str(), GENERIC_ALL, FILE_SHARE_WRITE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    CloseHandle(file);
    made = true;
  }
  if (!made || !IsFileExist(probe)) return false;
  DeletePath(probe);
  return true;
}

}  // namespace QXLogInit
