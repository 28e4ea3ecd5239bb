// The report of one finished download to the maker's log host.
#pragma once
#include <cstdint>
#include <string>

class DownloadLogHelper {
 public:
  // Posts the signed report once and logs the answer's status; nothing is returned or retried.
  // Without the user module or the service settings the report is skipped with a log line;
  // a client error is caught and logged, never passed to the download worker.
  static void UploadDownloadLog(const std::string& url, const std::string& mode, uint64_t fileSize, int64_t startTime,
                                int64_t endTime, uint64_t downloadedSize, int32_t status);
  // The body that UploadDownloadLog posts: {"data": inner text, "sign", "source_sys"}.
  static std::string BuildBody(const std::string& url, const std::string& mode, uint64_t fileSize, int64_t startTime,
                               int64_t endTime, uint64_t downloadedSize, int32_t status, const std::string& machineId,
                               const std::string& versionInformation, const std::string& appKey);
};
