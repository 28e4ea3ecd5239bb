// Saving the machine's Wi-Fi profiles, keys in clear text, as XML files before a reinstall and
// adding them back afterwards, through the network shell.
#pragma once
#include <string>

namespace WifiProfile {

// Exports every profile into the existing folder; true when netsh ended with 0, whose exit code
// (or the failed start's error) is left as the last error. Never makes the folder.
bool Backup(std::wstring folder);
// Adds each "*.xml" entry directly inside the folder, one netsh after another; a failed add does
// not stop the next. True once the folder exists. The files stay.
bool Restore(std::wstring folder);

}  // namespace WifiProfile
