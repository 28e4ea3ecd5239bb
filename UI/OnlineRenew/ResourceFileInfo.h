// The files a reinstall downloads, by resource key, and the state of the USB maker's per-file
// download callback.
#pragma once
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace task_scheduler {
class Context;
}
class UDiskRenewDownloadHandler;

// One downloadable file; texts as the server sent them (UTF-8).
struct ResourceFileInfo {
  std::string name;  // the resource key, e.g. "boot"
  std::string url;
  std::string file_name;
  uint64_t file_size = 0;
  std::string file_md5;  // hexadecimal
};

// Key to record, keys in ascending byte order; a record's name equals its key.
using ResourceMap = std::map<std::string, ResourceFileInfo>;

// What the data callback of one file download works on; the references point at the caller's
// own values, which outlive the transfer.
struct DownloadTaskInfo : ResourceFileInfo {
  int64_t start_time = 0;  // seconds since 1970 when the file's download started
  uint64_t* received = nullptr;
  std::ofstream* stream = nullptr;
  uint64_t* progress = nullptr;  // gets the received count after every chunk
  UDiskRenewDownloadHandler* page = nullptr;
  std::pair<uint64_t, uint64_t>* overall = nullptr;  // number of files, current file (from 1)
  std::shared_ptr<task_scheduler::Context> context;  // state 1 asks the transfer to stop
};
