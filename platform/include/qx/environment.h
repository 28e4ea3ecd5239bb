// The process's Windows environment: variables made from machine.json (system drive, user, arch)
// and its "environment" object, which adds, replaces or (with "") removes variables.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::environment {

// Names compare without case.
std::optional<std::wstring> Get(std::wstring_view name);
// Every variable, sorted by name without case (for environment blocks). A process started by a
// layer parent with an environment block has that block instead of the machine's variables.
std::vector<std::pair<std::wstring, std::wstring>> All();
// The machine's variables, whatever the process was given, sorted the same way.
std::vector<std::pair<std::wstring, std::wstring>> MachineVariables();

// "C:\Windows" and "C:\Windows\system32" of the machine's system drive.
std::wstring WindowsDirectory();
std::wstring SystemDirectory();

}  // namespace qx::environment
