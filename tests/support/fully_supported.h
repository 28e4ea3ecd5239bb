// Opt-in check that a test asked the layer only for what it does: at scope end the machine's
// out/unsupported.log must be absent or empty.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "qx/testing.h"

namespace qx::test {

// Declared after the machine, so it checks before the machine goes.
class ExpectFullySupported {
 public:
  explicit ExpectFullySupported(const TempMachine& machine) : log_(machine.Path("out/unsupported.log")) {}
  ~ExpectFullySupported() {
    std::ifstream in(log_);
    std::ostringstream lines;
    lines << in.rdbuf();
    EXPECT_EQ(lines.str(), "") << "the layer ignored part of what this test asked for";
  }
  ExpectFullySupported(const ExpectFullySupported&) = delete;
  ExpectFullySupported& operator=(const ExpectFullySupported&) = delete;

 private:
  std::string log_;
};

}  // namespace qx::test
