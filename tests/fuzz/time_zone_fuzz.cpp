// The input is a time-zone file (TZif, versions 1 to 4, with its POSIX rule footer) as the
// machine's time zone reads it: the offsets and the daylight-saving kinds it gives at times
// across the file's table and past it; the input as a rule text and an ISO 8601 time too.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "qx/timezone.h"

namespace {

// From before the first transition a file may hold to far past its table.
const int64_t kTimes[] = {INT64_MIN / 4, -(int64_t{1} << 40), -2208988800, -1,         0,          1,
                          951782400,     1711846800,          1729990800,  2147483647, 4102444800, int64_t{1} << 40,
                          INT64_MAX / 4};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return -1;
  const std::string input(qx::fuzz::Bytes(data, size));
  qx::tz::Zone zone;
  if (zone.Parse(input)) {
    for (int64_t t : kTimes) {
      zone.At(t);
      zone.OffsetOfKind(t, true);
      zone.OffsetOfKind(t, false);
    }
  }
  const std::string line = input.substr(0, input.find('\n'));
  qx::tz::Rule rule;
  if (qx::tz::ParseRule(line, &rule))
    for (int64_t t : kTimes) rule.At(t);
  qx::tz::IsoTime iso;
  qx::tz::ParseIso(line, &iso);
  return 0;
}
