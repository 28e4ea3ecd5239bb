#include <gtest/gtest.h>

#include <random>

#include "shell_pipe.h"
#include "test_paths.h"

namespace {

using qx::test::QxdevPath;

TEST(QxdevBase64, EncodesAndDecodesStandardInput) {
  EXPECT_EQ(qx::test::ShellPipe(QxdevPath() + " base64 encode", std::string("hello, \xe4\xb8\xad\x00\xff", 12)),
            "aGVsbG8sIOS4rQD/");
  std::mt19937 gen(5);
  std::string bytes(100000, '\0');
  for (auto& c : bytes) c = static_cast<char>(gen());
  EXPECT_TRUE(qx::test::ShellPipe(QxdevPath() + " base64 encode", bytes) == qx::test::ShellPipe("base64 -w0", bytes));
  EXPECT_TRUE(qx::test::ShellPipe("base64 | " + QxdevPath() + " base64 decode", bytes) == bytes);
  int code = 0;
  EXPECT_EQ(qx::test::ShellPipe(QxdevPath() + " base64 decode 2>&1", "QUJD{", &code),
            "Err:DecodeTable 索引越界,123,123\n");
  EXPECT_EQ(code, 1);
}

}  // namespace
