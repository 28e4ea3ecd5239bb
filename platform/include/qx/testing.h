// Test support: a machine in a temporary folder that the process runs on while it lives.
#pragma once
#include <optional>
#include <string>

#include "qx/machine.h"

namespace qx::test {

class TempMachine {
 public:
  // Makes a machine with the default description, patched with `patch` (merged object keys).
  explicit TempMachine(const machine::Json& patch = machine::Json::object());
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  // Sets a dotted key (qxmachine set) and reloads the process's view of the machine.
  void Set(const std::string& key, const machine::Json& value);

 private:
  std::string root_;
  std::optional<std::string> previous_;
};

}  // namespace qx::test
