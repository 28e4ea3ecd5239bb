// Fault injection: what a request asks the server to do wrong, by query or by DIR/faults.json.
#pragma once
#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace maker {

struct Faults {
  std::optional<int> status;        // answer this status with "status C\n"
  std::string location;             // with status: a Location header
  std::optional<uint64_t> delayMs;  // pause before answering (at most 60000)
  std::optional<uint64_t> cut;      // close after this many body bytes
  std::optional<uint64_t> corrupt;  // invert the byte at this resource offset
  std::optional<uint64_t> slow;     // body bytes per second at most
  bool chunked = false;             // no Content-Length
  bool drop = false;                // close without any answer

  bool TouchesBody() const { return cut || corrupt || slow || chunked; }
};

constexpr uint64_t kMaxDelayMs = 60000;

// Collects the faults of a request: the rules of DIR/faults.json for its path first, then its
// query keys, which win. The fault keys are removed from req.params so that no route sees them.
// False with a reason when a value is not usable.
bool TakeFaults(httplib::Request& req, const std::filesystem::path& data, Faults* faults, std::string* error);

}  // namespace maker
