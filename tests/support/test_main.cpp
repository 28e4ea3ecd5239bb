#include <gtest/gtest.h>

#include "qx/testing.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Nothing a test does may reach the user's own machine folder.
  qx::test::TempMachine machine;
  return RUN_ALL_TESTS();
}
