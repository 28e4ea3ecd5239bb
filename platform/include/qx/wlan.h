// Saved Wi-Fi profiles of the simulated machine: wlan/<name>.xml (WLANProfile XML, mode 0600).
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace qx::wlan {

// One file-name component for a profile name: letters, digits, blank, "-", "_" and "." stay,
// every other byte is %XX; never "." or "..".
std::string SafeName(const std::string& name);

// A WPA2-Personal profile with its key in clear.
std::string MakeProfile(const std::string& name, const std::string& key);
// The profile's name; false when the text is no WLANProfile.
bool ProfileName(const std::string& xml, std::string* name);
// The same profile with its key protected (what an export without key=clear holds).
std::string ProtectKey(const std::string& xml);

// Writes a file readable by its owner only (replacing it atomically).
bool WritePrivate(const std::string& path, const std::string& data);

// The machine's store (root: the machine folder).
bool Save(const std::string& root, const std::string& name, const std::string& xml);
std::vector<std::pair<std::string, std::string>> Load(const std::string& root);  // name, XML
bool Clear(const std::string& root);

}  // namespace qx::wlan
