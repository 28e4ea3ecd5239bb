// Fault rules for the Windows tool stand-ins (qx::faults::ToolRule). The first rule that matches wins.
#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "qx/faults.h"

namespace qx::toolfaults {

// A tool's name as rules give it: the file name, lower case, without ".exe" or ".com".
std::string ToolName(const std::string& pathOrName);

// The first rule for `tool` whose "args" pattern is found (without case) in `args` and whose
// "times" are not used up. `starting`: asked by CreateProcessW, which only acts on (and only uses
// up) a "nostart" rule; otherwise "nostart" rules are passed over and the match is used up.
std::optional<qx::faults::ToolRule> Match(const std::string& tool, const std::string& args, bool starting);

// Checks one rule that has a "tool" key.
bool Validate(const nlohmann::ordered_json& rule, std::string* error);

}  // namespace qx::toolfaults
