// qxdev online efi: what the boot-entry stage learns of the firmware and its boot store; qxdev
// online bootentry: the stage itself.
#include <windows.h>

#include <string>
#include <vector>

#include "OnlineRenew/OnlineRenewBootEntry.h"
#include "efi/EfiBootEnv.h"
#include "qxdev.h"

namespace {

std::wstring GuidText(const GUID& g) {
  wchar_t text[40];
  swprintf_s(text, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3, g.Data4[0],
             g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace

namespace qxdev {

int OnlineEfi(const std::vector<std::string>& args) {
  if (!args.empty()) return Usage("online");
  std::wstring current, partition;
  if (auto number = ReadBootCurrent()) {
    wchar_t text[8];
    swprintf_s(text, 8, L"%04X", static_cast<unsigned>(*number));
    current = text;
  }
  if (auto option = ReadBootOption(); option && option->partitionFound) partition = GuidText(option->partitionGuid);
  std::wstring store = FindEfiSystemPartition().value_or(L"");
  Out(L"uefi=" + std::to_wstring(IsUefiBoot() ? 1 : 0) + L" bootcurrent=" + current + L" partition=" + partition +
      L" store=" + store);
  return 0;
}

// bootentry PE SDI (the names of the PE image and of its ramdisk file): earlier runs' entries
// deleted (as the PE preparation deletes them), then the twelve lines in the store a run
// addresses; each line "bcd LINE", then "result 0", or the error text and exit 1.
int OnlineBootEntry(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("online");
  if (!Given("the PE file", args[0]) || !Given("the ramdisk file", args[1])) return kRefused;
  ResourceMap resources;
  resources[PePackageKey()] = {PePackageKey(), "", args[0], 0, ""};
  resources["boot"] = {"boot", "", args[1], 0, ""};
  const BcdStoreChoice where = CurrentBcdStore();
  std::vector<std::string> lines;
  std::wstring error;
  const bool made = DeleteOldRamdiskEntries(where, &error) && AddRamdiskBootEntry(resources, where, &lines, &error);
  for (const std::string& line : lines) Out(L"bcd " + Wide(line));
  if (!made) return Err(error), 1;
  Out(L"result 0");
  return 0;
}

}  // namespace qxdev
