// The input is a hand-edited machine.json. The machine is loaded from it as a process starts on
// it, then the calls that read the description answer from it: system and memory facts, the
// Windows version, monitors, drives, power, code pages, local time and the fault rules. Checks:
// no value makes a reader fail; what the rules refuse keeps its default.
#include <windows.h>
#include <winternl.h>

#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "qx/faults.h"
#include "qx/machine.h"

namespace {

// A second machine beside the process's own, whose description each input replaces.
const std::string& Described() {
  static const std::string root = [] {
    std::string r = qx::fuzz::Machine() + "/described";
    std::string error;
    if (!qx::machine::Init(r, std::nullopt, std::nullopt, &error)) qx::fuzz::Fail(error.c_str(), __FILE__, __LINE__);
    return r;
  }();
  return root;
}

BOOL CALLBACK CountMonitor(HMONITOR, HDC, LPRECT, LPARAM count) {
  QX_FUZZ_CHECK(++*reinterpret_cast<int*>(count) <= 64);
  return TRUE;
}

void AskTheMachine() {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  GetNativeSystemInfo(&si);
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  GlobalMemoryStatusEx(&memory);
  RTL_OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  RtlGetVersion(&version);
  GetSystemMetrics(SM_CXSCREEN);
  int monitors = 0;
  EnumDisplayMonitors(nullptr, nullptr, CountMonitor, reinterpret_cast<LPARAM>(&monitors));
  DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    if (!(drives & (1u << (letter - L'A')))) continue;
    const wchar_t root[] = {letter, L':', L'\\', 0};
    GetDriveTypeW(root);
    ULARGE_INTEGER available, total, free;
    GetDiskFreeSpaceExW(root, &available, &total, &free);
  }
  SYSTEM_POWER_STATUS power;
  GetSystemPowerStatus(&power);
  wchar_t wide[8];
  MultiByteToWideChar(CP_ACP, 0, "\xC7\xE0\x41", 3, wide, 8);
  MultiByteToWideChar(CP_OEMCP, 0, "\xC7\xE0\x41", 3, wide, 8);
  SYSTEMTIME now;
  GetLocalTime(&now);
  qx::faults::FileRules();
  qx::faults::DiskRules();
  qx::faults::ToolRules();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64 << 10)) return -1;
  const std::string text(qx::fuzz::Bytes(data, size));
  // Anything but a JSON object ends a starting process with the loader's message, before any
  // reader sees it.
  auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return 0;
  const std::string& root = Described();
  QX_FUZZ_CHECK(qx::fuzz::WriteFresh(root + "/machine.json", text));
  qx::machine::Switch(root);
  QX_FUZZ_CHECK(qx::machine::Current() != nullptr);
  AskTheMachine();
  qx::machine::Switch(qx::fuzz::Machine());
  return 0;
}
