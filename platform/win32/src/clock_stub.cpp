// Placeholder until the process clock lands.
#include "qx/clock.h"

namespace qx::clock {
bool IsKnownZone(const std::string& name) { return !name.empty(); }
bool ParseIsoTime(const std::string& text, int64_t* fileTime) {
  *fileTime = 0;
  return !text.empty();
}
}  // namespace qx::clock
