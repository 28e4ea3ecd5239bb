// qxdev online efi: what the boot-entry stage learns of the firmware and its boot store.
#include <windows.h>

#include <string>
#include <vector>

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

}  // namespace qxdev
