#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <unistd.h>

#include "own_process.h"
#include "qx/testing.h"

namespace qx::test {

std::vector<std::string>& OwnProcessSuites() {
  static std::vector<std::string> suites;
  return suites;
}

}  // namespace qx::test

namespace {

qx::test::TempMachine* g_childsMachine = nullptr;

// Cases of one program share a process, never a machine: each starts on a fresh one.
class MachinePerTest : public testing::EmptyTestEventListener {
 public:
  // A death test's forked child may leave through exit(), which destroys the listeners: the machine
  // it shares with its parent must stay, and stay reachable for the leak check.
  ~MachinePerTest() override {
    if (getpid() != owner_) g_childsMachine = machine_.release();
  }

 private:
  void OnTestStart(const testing::TestInfo&) override {
    machine_ = std::make_unique<qx::test::TempMachine>();
    owner_ = getpid();
  }
  void OnTestEnd(const testing::TestInfo&) override { machine_.reset(); }

  std::unique_ptr<qx::test::TempMachine> machine_;
  pid_t owner_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // GoogleTest prints its flags; no machine is made for that.
  const bool help = argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h");
  if (help) {
    const char* slash = std::strrchr(argv[0], '/');
    std::printf("usage: %s [--gtest_filter=PATTERN] [GOOGLETEST FLAG]...: runs its tests, each on a fresh machine\n",
                slash ? slash + 1 : argv[0]);
  }
  testing::InitGoogleTest(&argc, argv);
  if (help) return 0;
  // Read by cmake/QxListSuites.cmake beside the listing of the cases.
  if (std::getenv("QX_LIST_OWN_PROCESS")) {
    for (const std::string& suite : qx::test::OwnProcessSuites()) std::printf("#own-process %s\n", suite.c_str());
  }
  // Nothing a test does may reach the user's own machine folder.
  qx::test::TempMachine machine;
  testing::UnitTest::GetInstance()->listeners().Append(new MachinePerTest);
  // As start-up does before the first HTTP client exists.
  curl_global_init(CURL_GLOBAL_ALL);
  int result = RUN_ALL_TESTS();
  curl_global_cleanup();
  return result;
}
