// Suites whose cases each need a process of their own: state that lives as long as the process
// (a registry that never resets, facts read once) would carry from one case into the next.
// ctest then runs each of their cases alone; every other suite runs its cases in one process.
#pragma once
#include <string>
#include <vector>

namespace qx::test {

std::vector<std::string>& OwnProcessSuites();

struct OwnProcessSuite {
  explicit OwnProcessSuite(const char* suite) { OwnProcessSuites().push_back(suite); }
};

}  // namespace qx::test

#define QX_CONCAT_INNER(a, b) a##b
#define QX_CONCAT(a, b) QX_CONCAT_INNER(a, b)
// At namespace scope in the test's source: QX_TEST_SUITE_NEEDS_OWN_PROCESS(QXLog);
#define QX_TEST_SUITE_NEEDS_OWN_PROCESS(suite) \
  static const ::qx::test::OwnProcessSuite QX_CONCAT(qx_own_process_, __LINE__)(#suite)
