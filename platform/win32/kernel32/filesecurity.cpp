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

namespace {

// Entries are "(type;flags;rights;object;inherited object;sid)" after "D:" and its flags.
std::vector<std::string> Entries(const std::string& sddl) {
  std::vector<std::string> entries;
  for (size_t open = sddl.find('('); open != std::string::npos; open = sddl.find('(', open + 1)) {
    size_t close = sddl.find(')', open);
    if (close == std::string::npos) break;
    entries.push_back(sddl.substr(open + 1, close - open - 1));
  }
  return entries;
}

std::string Flags(const std::string& ace) {
  size_t first = ace.find(';');
  size_t second = first == std::string::npos ? first : ace.find(';', first + 1);
  return second == std::string::npos ? "" : ace.substr(first + 1, second - first - 1);
}

// The entries a file made inside the folder inherits ("OI" or "CI"), as a DACL of its own.
std::string Inheritable(const std::string& sddl) {
  std::string out = "D:";
  for (const std::string& ace : Entries(sddl)) {
    std::string flags = Flags(ace);
    if (flags.find("OI") != std::string::npos || flags.find("CI") != std::string::npos) out += "(" + ace + ")";
  }
  return out;
}

std::string Parent(const std::string& host) {
  size_t slash = host.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "" : host.substr(0, slash);
}

}  // namespace

bool qx::filesecurity::OnlyAdministrators(const std::string& sddl) {
  for (const std::string& ace : Entries(sddl)) {
    if (ace.rfind("A;", 0) != 0) continue;
    std::string sid = ace.substr(ace.rfind(';') + 1);
    if (sid != "BA" && sid != "S-1-5-32-544" && sid != "SY" && sid != "S-1-5-18") return false;
  }
  return true;
}

std::optional<std::string> qx::filesecurity::Effective(const std::string& host) {
  if (auto own = Read(host)) return own;
  // Without a DACL of its own a file carries what the nearest folder with one hands down.
  for (std::string folder = Parent(host); !folder.empty(); folder = Parent(folder)) {
    auto sddl = Read(folder);
    if (!sddl) continue;
    std::string inherited = Inheritable(*sddl);
    if (inherited == "D:") return std::nullopt;
    return inherited;
  }
  return std::nullopt;
}

uint32_t qx::filesecurity::CheckOpen(const std::string& host) {
  if (qx::process::Elevated()) return 0;
  auto sddl = Effective(host);
  if (!sddl || !OnlyAdministrators(*sddl)) return 0;
  return ERROR_ACCESS_DENIED;
}
