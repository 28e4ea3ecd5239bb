// qxdev maker: the maker's services as the program calls them, with the machine's service settings.
#include <cstdio>
#include <string>
#include <vector>

#include "DriverListRequest.h"
#include "ProductConfig.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "SrvProduct.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "maker";

int Mid() {
  qxdev::Out(GetMachineCode());
  return 0;
}

int Sign(const std::vector<std::string>& args) {
  SignParams params;
  for (const std::string& pair : args) {
    size_t eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) return qxdev::Refuse(L"not K=V: " + qxdev::Shown(pair));
    params[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  SignParams signedParams = SignRequestParams(params);
  if (signedParams["sign"].empty()) return qxdev::Err(L"maker sign: no signing key in service.ini"), 1;
  qxdev::Out(qxdev::Wide(BuildQueryString(signedParams)));
  return 0;
}

int Catalogue() {
  std::vector<SystemImageInfo> catalogue = CSrvProduct::FetchMirrorList();
  if (catalogue.empty()) return qxdev::Out(L"catalogue: empty"), 1;
  for (const SystemImageInfo& s : catalogue) {
    qxdev::Out(
        qxdev::Wide("system " + s.system_val + " \"" + s.system_name + "\" images=" + std::to_string(s.data.size())));
    for (const MirrorInfo& m : s.data)
      qxdev::Out(qxdev::Wide("  " + m.mirror_val + " " + m.arch + " " + std::to_string(m.mirror_version) + " " +
                             std::to_string(m.mirror_size) + " " + m.mirror_md5));
  }
  std::optional<DefaultImageChoice> choice = CSrvProduct::BuildImageLists(catalogue);
  if (!choice) return qxdev::Out(L"default: none"), 0;
  qxdev::Out(qxdev::Wide("default: " + choice->selected.system_val + " " + choice->selected.mirror.mirror_val + " " +
                         choice->image_key));
  return 0;
}

int Drivers(const std::vector<std::string>& args) {
  std::string os, arch;
  std::vector<std::wstring> ids;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--os" || args[i] == "--arch") && i + 1 < args.size()) {
      std::string& word = args[i] == "--os" ? os : arch;
      word = args[++i];
    } else {
      ids.push_back(qxdev::Wide(args[i]));
    }
  }
  if (os.empty() || arch.empty() || ids.empty()) return qxdev::Usage(kFamily);
  DriverListRequest request(GetMachineCode(), GetVersionText());
  request.SetHardwareIds(ids);
  request.SetOsTag(std::wstring(OsNameToCode(os) == 1 ? L"6.1" : L"10.0") +
                   (ArchNameToCode(arch) == 1 ? L"x86" : L"x64"));
  DriverMap found;
  int32_t code = request.Perform(found);
  qxdev::Out(L"code=" + std::to_wstring(code) + (code ? L" " + request.GetError() : L""));
  for (const std::wstring& id : ids) {
    auto it = found.find(id);
    if (it == found.end()) continue;
    for (const DriverInfo& d : it->second)
      qxdev::Out(id + L" " + d.name + L" " + d.version + L" " + std::to_wstring(d.size) + L" " + d.md5 + L" " + d.url);
  }
  return code == 0 ? 0 : 1;
}

int Maker(const std::string& command, const std::vector<std::string>& args) {
  ServiceSettings::Load();
  if (command == "mid" && args.empty()) return Mid();
  if (command == "sign") return Sign(args);
  if (command == "catalogue" && args.empty()) return Catalogue();
  if (command == "drivers") return Drivers(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Maker, "mid | sign K=V... | catalogue | drivers --os W --arch W HWID...");
