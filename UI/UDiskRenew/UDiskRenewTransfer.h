// The pieces the USB download's resource and image steps share: one HTTP GET into a data callback
// that refuses a wrong reply before its first byte, the target file opened for appending, and the
// checks of a file on disk.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TaskScheduler.h"

namespace UDiskTransferFile {

// What one GET gave.
struct Fetched {
  int32_t code = 0;      // libcurl's result
  int32_t status = -1;   // -1 without a reply
  bool refused = false;  // a reply other than 200 (206 when resuming): not one byte went to the callback
};

// GET of url with the download headers from byte `resume` on. A stop request or no byte for the
// service settings' stall time ends it like a cut. Throws what the HTTP client throws for a url.
Fetched Get(const std::string& url, uint64_t resume, const std::shared_ptr<task_scheduler::Context>& context,
            const std::function<bool(const char*, size_t)>& receive);

// The file opened for appending, shared with readers and writers; INVALID_HANDLE_VALUE on failure.
HANDLE OpenForAppend(const std::wstring& path);
// The whole block or false (the system error then stands).
bool WriteAll(HANDLE file, const char* data, size_t length);

// The file's size and digest are the expected ones; the digest is left when a stop is requested.
bool IsComplete(const std::wstring& path, uint64_t size, const std::string& md5,
                const std::shared_ptr<task_scheduler::Context>& context);
// A file name from a server that stays one plain name inside its folder.
bool IsPlainName(const std::string& name);
// The image's local name: 32 hex digits, a dot, 1 to 8 letters or digits.
bool IsImageName(const std::string& md5, const std::string& suffix);
// p percent of item k (from 1) of n, in whole percent of all n.
int32_t StepPercent(double p, int k, int n);

}  // namespace UDiskTransferFile
