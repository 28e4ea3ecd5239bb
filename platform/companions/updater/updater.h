// WvUp.exe, the product's updater: asks the maker's server for the package of the latest
// version, verifies it, puts its files in place of the program's and starts the program again.
// Each step is a line in the machine's out/updater.jsonl.
#pragma once
#include <string>

namespace updater {

// The switches the update check passes ("/appfile", "/inipath", "/oversea", "/ppid",
// "/urlbasemain", "/verinfo"), as one text without the program's own name. 0 when the program
// folder holds the package's files (and the program was started when it exists), 1 when refused.
int Run(const std::wstring& switches);

// The command line without its first token (the program, quoted or not, by the C runtime's rule).
std::wstring SwitchesOf(const std::wstring& commandLine);

}  // namespace updater
