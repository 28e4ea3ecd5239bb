// What a fresh Windows registry holds that the product and the system facts read.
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

bool Seed(const std::string& dir, const machine::Description& desc, std::string* error) {
  try {
    const auto& win = desc.windows;
    std::wstring sid = W(desc.user.sid);
    std::wstring build = std::to_wstring(win.build);
    std::wstring arch = W(win.arch);
    Store store(dir + "/registry.db");
    store.Write([&] {
      KeyId hklm = store.Hive(kMachineHive);
      KeyId hku = store.Hive(kUsersHive);
      for (const auto& path :
           {L"SOFTWARE\\Wow6432Node", L"SOFTWARE\\Classes", L"SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current"})
        store.CreatePath(hklm, SplitPath(path));
      store.CreatePath(hku, {sid, L"Software", L"Microsoft", L"Windows", L"CurrentVersion", L"Run"});
      KeyId cv = store.CreatePath(hklm, SplitPath(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"));
      store.SetValue(cv, L"CurrentBuild", kTypeSz, Sz(build));
      store.SetValue(cv, L"CurrentBuildNumber", kTypeSz, Sz(build));
      store.SetValue(cv, L"DisplayVersion", kTypeSz, Sz(W(win.displayVersion)));
      store.SetValue(cv, L"EditionID", kTypeSz, Sz(W(win.editionId)));
      store.SetValue(cv, L"ProductName", kTypeSz, Sz(W(win.productName)));
      store.SetValue(cv, L"BuildLabEx", kTypeSz, Sz(build + L".1." + arch + L"fre.sim.000000-0000"));
      // Windows 10 froze CurrentVersion at "6.3" and added the number values; earlier ones have
      // only the text, so a machine set back to 8.1 loses the numbers.
      bool numbers = win.major >= 10;
      std::wstring version = numbers ? L"6.3" : std::to_wstring(win.major) + L"." + std::to_wstring(win.minor);
      store.SetValue(cv, L"CurrentVersion", kTypeSz, Sz(version));
      for (const auto& [name, value] :
           {std::pair{L"CurrentMajorVersionNumber", win.major}, std::pair{L"CurrentMinorVersionNumber", win.minor}}) {
        if (numbers)
          store.SetValue(cv, name, kTypeDword, Dword(value));
        else
          store.DeleteValue(cv, name);
      }
      store.SetValue(cv, L"UBR", kTypeDword, Dword(win.ubr));
      KeyId cpu = store.CreatePath(hklm, SplitPath(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"));
      store.SetValue(cpu, L"~MHz", kTypeDword, Dword(desc.processor.mhz));
      store.SetValue(cpu, L"ProcessorNameString", kTypeSz, Sz(W(desc.processor.name)));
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
