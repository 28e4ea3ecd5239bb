// What a 20 x 20 capture of the two-monitor test screen at (90, 40) holds: the first monitor's
// corner, the area below it that no monitor covers, and the second monitor beside it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

namespace qx::test {

inline void ExpectTwoMonitorCorner(const uint32_t* px) {
  struct Case {
    const char* what;
    int x, y;
    uint32_t colour;
  } cases[] = {
      {"the first monitor", 0, 0, 0xFF235A8Cu},
      {"below the first monitor: no screen", 0, 15, 0xFF000000u},
      {"the second monitor", 15, 15, 0xFF235A8Cu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(px[c.y * 20 + c.x], c.colour);
  }
}

}  // namespace qx::test
