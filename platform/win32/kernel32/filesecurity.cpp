// The check every open of an existing file makes against a DACL set by SetFileSecurityW.
#include "filesecurity.h"

#include <sys/xattr.h>
#include <windows.h>

#include <vector>

#include "qx/process.h"

std::optional<std::string> qx::filesecurity::Read(const std::string& host) {
  char buffer[4096];
  ssize_t n = getxattr(host.c_str(), kAttribute, buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

// Entries are "(type;flags;rights;object;inherited object;sid)" after "D:" and its flags.
bool qx::filesecurity::OnlyAdministrators(const std::string& sddl) {
  for (size_t open = sddl.find('('); open != std::string::npos; open = sddl.find('(', open + 1)) {
    size_t close = sddl.find(')', open);
    if (close == std::string::npos) break;
    std::string ace = sddl.substr(open + 1, close - open - 1);
    if (ace.rfind("A;", 0) != 0) continue;
    std::string sid = ace.substr(ace.rfind(';') + 1);
    if (sid != "BA" && sid != "S-1-5-32-544") return false;
  }
  return true;
}

uint32_t qx::filesecurity::CheckOpen(const std::string& host) {
  if (qx::process::Elevated()) return 0;
  auto sddl = Read(host);
  if (!sddl || !OnlyAdministrators(*sddl)) return 0;
  return ERROR_ACCESS_DENIED;
}
