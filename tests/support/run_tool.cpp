#include "run_tool.h"
#include "test_paths.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qx::test {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::vector<std::string> ToolResult::OutLines() const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
  return RunProgram(qx::test::BinDir() + "/" + program, args, env);
}

ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& input) {
  std::string path = program;
  char inName[] = "/tmp/qxtool-in-XXXXXX";
  int inFd = mkstemp(inName);
  if (inFd >= 0) {
    ssize_t n = write(inFd, input.data(), input.size());
    (void)n;
    close(inFd);
  }
  char outName[] = "/tmp/qxtool-out-XXXXXX";
  char errName[] = "/tmp/qxtool-err-XXXXXX";
  int outFd = mkstemp(outName);
  int errFd = mkstemp(errName);
  std::vector<char*> argv;
  argv.push_back(path.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopies;
  for (char** e = environ; *e; ++e) envCopies.emplace_back(*e);
  for (const auto& e : env) {
    auto eq = e.find('=');
    std::string key = e.substr(0, eq + 1);
    std::erase_if(envCopies, [&](const std::string& x) { return x.rfind(key, 0) == 0; });
    envCopies.push_back(e);
  }
  std::vector<char*> envp;
  for (auto& e : envCopies) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inName, O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  ToolResult result;
  pid_t pid;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);
  result.out = Slurp(outName);
  result.err = Slurp(errName);
  unlink(inName);
  unlink(outName);
  unlink(errName);
  return result;
}

std::pair<ToolResult, ToolResult> RunTwoWriters(const std::string& program, const std::string& test,
                                                const std::string& machineRoot) {
  auto run = [&](const char* prefix, ToolResult* r) {
    *r = RunTool(program, {"--gtest_also_run_disabled_tests", "--gtest_filter=" + test},
                 {"QX_TARGET_MACHINE=" + machineRoot, std::string("QX_VALUE_PREFIX=") + prefix});
  };
  std::pair<ToolResult, ToolResult> results;
  std::thread a(run, "a", &results.first), b(run, "b", &results.second);
  a.join();
  b.join();
  return results;
}

}  // namespace qx::test
