// netsh: Wi-Fi profile export and import over the machine's wlan/ store, firewall rules recorded
// in out/firewall.jsonl.
#include <sys/stat.h>
#include <windows.h>

#include <fstream>
#include <map>
#include <sstream>

#include "common.h"
#include "qx/machine.h"
#include "qx/wlan.h"

namespace qxtools {
namespace {

// key=value arguments from `from` on, keys in lower case.
std::map<std::wstring, std::wstring> Pairs(const std::vector<std::wstring>& args, size_t from, bool* ok) {
  std::map<std::wstring, std::wstring> out;
  *ok = true;
  for (size_t i = from; i < args.size(); ++i) {
    size_t eq = args[i].find(L'=');
    if (eq == std::wstring::npos || eq == 0)
      *ok = false;
    else
      out[Lower(args[i].substr(0, eq))] = args[i].substr(eq + 1);
  }
  return out;
}

// The interface's name; empty when the machine has no wireless interface.
std::wstring Interface() { return Wide(qx::machine::Current()->network.wlanInterface); }

int NotFound(const Tool& tool) {
  Line(L"The following command was not found: " + tool.argsText + L".");
  return 1;
}

int Export(const std::map<std::wstring, std::wstring>& p, const std::wstring& iface) {
  for (const auto& [key, value] : p)
    if (key != L"name" && key != L"folder" && key != L"key" && key != L"interface") return ERROR_INVALID_PARAMETER;
  bool clear = p.count(L"key") && Same(p.at(L"key"), L"clear");
  std::wstring folder = p.count(L"folder") ? p.at(L"folder") : L".";
  std::string hostFolder;
  struct stat st {};
  if (HostPath(folder, &hostFolder, true) != 0 || stat(hostFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Line(SystemText(ERROR_PATH_NOT_FOUND));
    return 1;
  }
  bool any = false;
  for (const auto& [name, xml] : qx::wlan::Load(qx::machine::Root())) {
    if (p.count(L"name") && Wide(name) != p.at(L"name")) continue;
    any = true;
    std::wstring file = iface + L"-" + Wide(qx::wlan::SafeName(name)) + L".xml";
    std::wstring shown = folder + (folder.back() == L'\\' ? L"" : L"\\") + file;
    if (!qx::wlan::WritePrivate(hostFolder + "/" + Narrow(file), clear ? xml : qx::wlan::ProtectKey(xml))) {
      Line(SystemText(ERROR_ACCESS_DENIED));
      return 1;
    }
    Line(L"Interface profile \"" + Wide(name) + L"\" is saved in file \"" + shown + L"\" successfully.");
    Line();
  }
  if (!any && p.count(L"name")) {
    Line(L"Profile \"" + p.at(L"name") + L"\" is not found on any interface.");
    return 1;
  }
  return 0;
}

int Add(const std::map<std::wstring, std::wstring>& p, const std::wstring& iface) {
  if (!p.count(L"filename")) return ERROR_INVALID_PARAMETER;
  std::string host;
  if (uint32_t e = HostPath(p.at(L"filename"), &host)) {
    Line(SystemText(e));
    return 1;
  }
  std::ifstream in(host, std::ios::binary);
  struct stat st {};
  if (!in || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Line(SystemText(S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND));
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string name;
  if (!qx::wlan::ProfileName(ss.str(), &name)) {
    Line(SystemText(ERROR_BAD_PROFILE));
    return 1;
  }
  if (!qx::wlan::Save(qx::machine::Root(), name, ss.str())) {
    Line(SystemText(ERROR_ACCESS_DENIED));
    return 1;
  }
  Line(L"Profile " + Wide(name) + L" is added on interface " + iface + L".");
  Line();
  return 0;
}

int FirewallRule(const std::map<std::wstring, std::wstring>& p) {
  if (!p.count(L"name")) return ERROR_INVALID_PARAMETER;
  nlohmann::ordered_json rule = nlohmann::ordered_json::object();
  for (const auto& [key, value] : p) rule[Narrow(key)] = Narrow(value);
  qx::machine::RecordOut("firewall.jsonl", rule);
  Line(L"Ok.");
  Line();
  return 0;
}

}  // namespace

int Netsh(const Tool& tool) {
  const auto& a = tool.args;
  auto is = [&](size_t i, const wchar_t* word) { return i < a.size() && Same(a[i], word); };
  bool ok = true;
  int rc;
  if (is(0, L"wlan") && is(2, L"profile") && (is(1, L"export") || is(1, L"add"))) {
    std::wstring iface = Interface();
    if (iface.empty()) {
      Line(L"There is no wireless interface on the system.");
      return 1;
    }
    auto p = Pairs(a, 3, &ok);
    rc = !ok ? ERROR_INVALID_PARAMETER : is(1, L"export") ? Export(p, iface) : Add(p, iface);
  } else if (is(0, L"advfirewall") && is(1, L"firewall") && is(2, L"add") && is(3, L"rule")) {
    if (!Elevated()) {
      Line(L"The requested operation requires elevation (Run as administrator).");
      Line();
      return 1;
    }
    auto p = Pairs(a, 4, &ok);
    rc = ok ? FirewallRule(p) : ERROR_INVALID_PARAMETER;
  } else {
    return NotFound(tool);
  }
  if (rc == ERROR_INVALID_PARAMETER) {
    Line(L"One or more essential parameters were not entered.");
    Line(L"Verify the required parameters, and reenter them.");
    return 1;
  }
  return rc;
}

}  // namespace qxtools
