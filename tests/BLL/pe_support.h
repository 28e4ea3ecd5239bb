// A machine with the tool stand-ins in its system folder, for the image tools and the PE-side
// commands, and what the tools recorded there.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qx/environment.h"
#include "qx/machine.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "test_paths.h"

namespace petest {

class ToolsMachine : public ::testing::Test {
 protected:
  // `patch` merged into the default description; the tools go into its system folder.
  void Make(const qx::machine::Json& patch) {
    machine_.reset();
    machine_ = std::make_unique<qx::test::TempMachine>(patch);
    // The drives the patch adds have no folder yet.
    if (patch.contains("drives"))
      for (const auto& [letter, drive] : patch["drives"].items())
        std::filesystem::create_directories(Path("drives/" + letter));
    std::string error;
    ASSERT_TRUE(
        qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", qx::environment::SystemDirectory(), {}, &error))
        << error;
  }

  std::string Path(const std::string& relative) const { return machine_->Path(relative); }
  qx::test::TempMachine& Machine() { return *machine_; }

  // "tool args" of each tool run, in order (out/tools.jsonl).
  std::vector<std::string> ToolRuns() const { return Records("tools.jsonl", {"tool", "args"}); }
  // The lines diskpart was told, in order.
  std::vector<std::string> DiskpartLines() const { return Records("diskpart.jsonl", {"command"}); }

  std::vector<std::string> Records(const std::string& file, const std::vector<std::string>& keys) const {
    std::vector<std::string> records;
    std::ifstream in(Path("out/" + file));
    for (std::string line; std::getline(in, line);) {
      auto j = qx::machine::Json::parse(line);
      std::string record;
      for (const auto& key : keys) record += (record.empty() ? "" : " ") + j.value(key, std::string());
      records.push_back(record);
    }
    return records;
  }

 private:
  std::unique_ptr<qx::test::TempMachine> machine_;
};

}  // namespace petest
