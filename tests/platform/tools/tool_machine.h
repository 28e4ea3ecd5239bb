// A temporary machine with the tool stand-ins in its System32, and a way to run a command line
// on it through the product's command channel (qxdev run).
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "qx/environment.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "test_paths.h"

namespace qx::test {

struct Ran {
  std::string out;  // what the tool printed
  unsigned exit = 0;
};

class ToolMachine : public ::testing::Test {
 protected:
  void SetUp() override { Make(machine::Json::object()); }

  void Make(const machine::Json& patch) {
    machine_.reset();
    machine_ = std::make_unique<TempMachine>(patch);
    std::string error;
    ASSERT_TRUE(toolsinstall::Install(qx::test::BinDir() + "/qxtools", environment::SystemDirectory(), {}, &error))
        << error;
  }

  // `env`: more of qxdev's environment ("NAME=value").
  Ran Run(const std::string& line, const std::vector<std::string>& inputs = {}, std::vector<std::string> env = {}) {
    std::vector<std::string> args{"run"};
    for (const auto& i : inputs) {
      args.push_back("--input");
      args.push_back(i);
    }
    args.push_back(line);
    env.push_back("QX_MACHINE=" + machine_->Root());
    auto r = RunTool("qxdev", args, env);
    EXPECT_EQ(r.exitCode, 0) << line << ": " << r.err;
    Ran ran;
    size_t at = r.out.rfind("exit=");
    if (at == std::string::npos) return ran;
    ran.exit = static_cast<unsigned>(std::stoul(r.out.substr(at + 5)));
    ran.out = r.out.substr(0, at);
    if (!ran.out.empty() && ran.out.back() == '\n' && (ran.out.size() < 2 || ran.out[ran.out.size() - 2] != '\r'))
      ran.out.pop_back();  // qxdev's own line end
    return ran;
  }

  std::string Path(const std::string& relative) const { return machine_->Path(relative); }
  TempMachine& Machine() { return *machine_; }

 public:
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::unique_ptr<TempMachine> machine_;
};

}  // namespace qx::test
