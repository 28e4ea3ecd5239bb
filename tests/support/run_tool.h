// Runs one of the project's programs and collects what it printed.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace qx::test {

struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;

  // What it printed on stdout, a line each.
  std::vector<std::string> OutLines() const;
};

// Runs build/bin/<program> with the arguments (no shell) and extra environment entries.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {});
// The same for a program given by its path (a host tool such as /usr/bin/curl), with `input`
// on its standard input.
ToolResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}, const std::string& input = "");

// Runs the disabled test `test` of the test program `program` in two processes at once, each
// given QX_TARGET_MACHINE=machineRoot and its own QX_VALUE_PREFIX, "a" and "b".
std::pair<ToolResult, ToolResult> RunTwoWriters(const std::string& program, const std::string& test,
                                                const std::string& machineRoot);

}  // namespace qx::test
