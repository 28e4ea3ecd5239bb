// The product's configuration file: where config.ini lies and the channel id it holds.
#pragma once
#include <string>

// C:\ProgramData\QXReNewSystem\config.ini on a standard machine: the common application-data
// folder (without creating it), "QXReNewSystem", "config.ini"; forward slashes become backslashes.
std::wstring GetConfigIniPath();
// The folder of config.ini, without a trailing backslash.
std::wstring GetDataFolder();

namespace BLLWin {
// [App] sid of config.ini; "001" when the key or the file is missing (the file is then not
// opened, so it is not made).
std::wstring GetChannelId();
}  // namespace BLLWin

// "119350" followed by the channel id: the version text that signed requests carry.
std::wstring GetVersionText();
