// A file's access-control list, kept as SDDL text in an extended attribute of its host file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qx::filesecurity {

inline constexpr const char* kAttribute = "user.qx.sddl";

// The SDDL text of the host file's DACL, if one was set.
std::optional<std::string> Read(const std::string& host);
// The file's own DACL, else the inheritable entries of the nearest folder above it that has one.
std::optional<std::string> Effective(const std::string& host);
// 0, or ERROR_ACCESS_DENIED when the file's effective DACL lets only SYSTEM and Administrators in
// and the calling thread's token is not elevated. A file not made yet is checked by its folder.
uint32_t CheckOpen(const std::string& host);
// Whether a DACL in SDDL allows nobody but Administrators ("BA" or S-1-5-32-544) and SYSTEM
// ("SY" or S-1-5-18).
bool OnlyAdministrators(const std::string& sddl);

}  // namespace qx::filesecurity
