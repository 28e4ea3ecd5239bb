// qxdev online's commands for the end of the online reinstall: the PE's identifier file, DISM
// mount and unmount, and the restart page's two buttons as run steps.
#include <windows.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "BLLUtil.h"
#include "SDriver.h"
#include "SSteps.h"
#include "TextUtility.h"
#include "pe/DismImage.h"
#include "qx/machine.h"
#include "qxdev.h"

namespace {

namespace testing = SOUI::testing;

constexpr DWORD kIdentifierLimit = 1 << 20;

bool ReadFileText(const std::wstring& path, std::string* content) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  content->assign(kIdentifierLimit, '\0');
  DWORD read = 0;
  BOOL ok = ReadFile(file, content->data(), kIdentifierLimit, &read, nullptr);
  CloseHandle(file);
  content->resize(read);
  return ok;
}

// identifier FILE: the run configuration the PE reads from such a file, a member a line.
int Identifier(const std::vector<std::string>& args) {
  if (args.size() != 1) return qxdev::Refuse(L"identifier needs FILE");
  std::string content;
  if (!ReadFileText(qxdev::Wide(args[0]), &content))
    return qxdev::Refuse(L"identifier: cannot read " + qxdev::Shown(args[0]));
  WinPERunConfig c;
  if (!c.FromJson(Base64::DecodeA(content))) {
    qxdev::Out(L"identifier refused");
    return 1;
  }
  const std::pair<const wchar_t*, std::wstring> members[] = {
      {L"Guid", c.Guid},
      {L"ArchType", std::to_wstring(c.ArchType)},
      {L"ImageIndex", std::to_wstring(c.ImageIndex)},
      {L"SystemVersion", std::to_wstring(c.SystemVersion)},
      {L"SystemFileType", std::to_wstring(c.SystemFileType)},
      {L"InstallSystemType", std::to_wstring(c.InstallSystemType)},
      {L"WinPERunType", std::to_wstring(c.WinPERunType)},
      {L"SystemDisplayName", c.SystemDisplayName},
      {L"VersionDisplayName", c.VersionDisplayName},
      {L"ImagePath", c.ImagePath},
      {L"ProductSellID", c.ProductSellID},
  };
  for (const auto& m : members) qxdev::Out(std::wstring(m.first) + L"=" + m.second);
  return 0;
}

// dism mount IMAGE INDEX DIR | unmount DIR commit|discard: "N%" per figure passed on, then the result.
int Dism(const std::vector<std::string>& args) {
  auto progress = [](int percent) { qxdev::Out(std::to_wstring(percent) + L"%"); };
  const std::wstring usage = L"dism needs mount IMAGE INDEX DIR or unmount DIR commit|discard";
  uint32_t code = 0;
  try {
    if (args.size() == 4 && args[0] == "mount") {
      auto index = qxdev::Number("the index", args[2], 0x7FFFFFFF, 1);
      if (!index) return qxdev::kRefused;
      code = DismMountImage(WideToAnsiString(qxdev::Wide(args[1])), static_cast<int32_t>(*index),
                            WideToAnsiString(qxdev::Wide(args[3])), progress);
    } else if (args.size() == 3 && args[0] == "unmount" && (args[2] == "commit" || args[2] == "discard")) {
      code = DismUnmountImage(WideToAnsiString(qxdev::Wide(args[1])), args[2] == "commit", progress);
    } else {
      return qxdev::Refuse(usage);
    }
  } catch (const std::exception& e) {
    qxdev::Out(L"error " + qxdev::Wide(e.what()));
    return 1;
  }
  qxdev::Out(L"result " + std::to_wstring(code));
  return code == 0 ? 0 : 1;
}

// The machine's restart and shutdown records from the given one on, a line each.
size_t PrintPowerRecords(size_t from) {
  std::ifstream in(qx::machine::HostPath("out/power.jsonl"));
  size_t n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    if (n < from) continue;
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object()) continue;
    qxdev::Out(L"power " + qxdev::Wide(j.value("action", "")) + L" force=" + (j.value("force", false) ? L"1" : L"0") +
               L" delay=" + std::to_wstring(j.value("delay_s", 0)));
  }
  return n;
}

}  // namespace

namespace qxdev {

int OnlineRenewCommand(const std::string& command, const std::vector<std::string>& args, bool* known) {
  *known = true;
  if (command == "identifier") return Identifier(args);
  if (command == "dism") return Dism(args);
  *known = false;
  return 0;
}

bool OnlineRenewRunStep(const std::string& word, SOUI::testing::StepBuilder& steps,
                        const std::function<void(const std::wstring&)>& fail) {
  if (word == "--restart-now") {
    steps.Add([fail] {
      const size_t before = PrintPowerRecords(SIZE_MAX);
      if (!testing::Click(L"btn_restart")) return fail(L"online run: no visible btn_restart");
      // The restart runs after the page's 3 clock seconds, off the click: wait for its record.
      size_t now = before;
      testing::WaitFor([&now, before] { return (now = PrintPowerRecords(now)) != before; }, 30000);
      if (now == before) fail(L"online run: no restart was recorded");
    });
    return true;
  }
  if (word == "--restart-later") {
    steps.Add([fail] {
      if (!testing::Click(L"btn_restart_late")) fail(L"online run: no visible btn_restart_late");
    });
    return true;
  }
  return false;
}

}  // namespace qxdev
