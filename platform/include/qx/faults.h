// Fault injection: rules from machine.json "faults" and from tests.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace qx::faults {

// Adds a rule for this process, e.g. {"call": "WideCharToMultiByte", "nth": 2, "error": 8}.
void Add(const nlohmann::json& rule);
// Drops the rules added with Add and restarts the counts of the machine's rules.
void Clear();

// Counts one call of a layer function; the error code when a {"call": NAME} rule fails it.
// A rule with "nth" fails the nth call after the rule was added (machine rules: after the
// machine was loaded); without "nth" it fails every call.
std::optional<uint32_t> Hit(const char* call);

// Every rule in force (machine rules first), for families that match other keys ("path"...).
std::vector<nlohmann::json> Rules();

}  // namespace qx::faults
