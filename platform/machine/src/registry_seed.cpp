// What a fresh Windows registry holds that the product and the system facts read.
#include <windows.h>

#include "qx/registry.h"
#include "qx/utf16.h"
#include "qx/utf8.h"

namespace qx::registry {
namespace {

std::string Sz(const std::wstring& text) { return utf16::Encode(text + L'\0'); }

std::string Dword(uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

std::wstring W(const std::string& utf8) { return utf8::Decode(utf8); }

}  // namespace

bool Seed(const std::string& dir, const nlohmann::ordered_json& desc, std::string* error) {
  try {
    const auto& win = desc.at("windows");
    std::wstring sid = W(desc.at("user").value("sid", "S-1-5-21-100-200-300-1001"));
    std::wstring build = std::to_wstring(win.value("build", 19045u));
    std::wstring arch = W(win.value("arch", "amd64"));
    Store store(dir + "/registry.db");
    store.Write([&] {
      KeyId hklm = store.Hive(kMachineHive);
      KeyId hku = store.Hive(kUsersHive);
      for (const auto& path : {L"SOFTWARE\\Wow6432Node", L"SOFTWARE\\Classes",
                               L"SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current"})
        store.CreatePath(hklm, SplitPath(path));
      store.CreatePath(hku, {sid, L"Software"});
      KeyId cv = store.CreatePath(hklm, SplitPath(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"));
      store.SetValue(cv, L"CurrentBuild", REG_SZ, Sz(build));
      store.SetValue(cv, L"CurrentBuildNumber", REG_SZ, Sz(build));
      store.SetValue(cv, L"DisplayVersion", REG_SZ, Sz(W(win.value("display_version", ""))));
      store.SetValue(cv, L"EditionID", REG_SZ, Sz(W(win.value("edition_id", ""))));
      store.SetValue(cv, L"ProductName", REG_SZ, Sz(W(win.value("product_name", ""))));
      store.SetValue(cv, L"BuildLabEx", REG_SZ, Sz(build + L".1." + arch + L"fre.sim.000000-0000"));
      store.SetValue(cv, L"CurrentVersion", REG_SZ, Sz(L"6.3"));
      store.SetValue(cv, L"CurrentMajorVersionNumber", REG_DWORD, Dword(win.value("major", 10u)));
      store.SetValue(cv, L"CurrentMinorVersionNumber", REG_DWORD, Dword(win.value("minor", 0u)));
      store.SetValue(cv, L"UBR", REG_DWORD, Dword(win.value("ubr", 0u)));
    });
    return true;
  } catch (const StoreError& e) {
    *error = dir + "/registry.db: " + (e.code == 1009 ? "not a registry store" : "the store is busy or failing");
  } catch (const std::exception& e) {
    *error = std::string("cannot fill the registry: ") + e.what();
  }
  return false;
}

}  // namespace qx::registry
