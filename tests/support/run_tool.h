// Runs one of the project's programs and collects what it printed.
#pragma once
#include <string>
#include <vector>

namespace qx::test {

struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs build/bin/<program> with the arguments (no shell) and extra environment entries.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {});

// Runs a host program by its absolute path (sfdisk, sgdisk...) the same way, with `input` on its
// standard input.
ToolResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}, const std::string& input = "");

}  // namespace qx::test
