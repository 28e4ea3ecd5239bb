#include <curl/curl.h>
#include <gtest/gtest.h>

#include "qx/testing.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Nothing a test does may reach the user's own machine folder.
  qx::test::TempMachine machine;
  // As start-up does before the first HTTP client exists.
  curl_global_init(CURL_GLOBAL_ALL);
  int result = RUN_ALL_TESTS();
  curl_global_cleanup();
  return result;
}
