#include "OnlineRenewBootEntry.h"

#include <windows.h>

#include <algorithm>
#include <sstream>

#include "BLLRegedit.h"
#include "CommandInteraction.h"
#include "efi/EfiBootEnv.h"
#include "FileUtility.h"
#include "QXLog.h"
#include "TextUtility.h"

namespace {

const wchar_t kBcdFailed[] = L"BCDEdit命令执行失败";
const char kPeFolder[] = "$$QXReNewSystemPE$$";
const char kPeFolderMark[] = "\\$$qxrenewsystempe$$\\";  // lower case, as compared
constexpr size_t kLineLimit = 1039;                      // a line's buffer holds 1040 bytes
constexpr size_t kValueColumn = 24;                      // where /enum puts a value
const char kTool[] = "bcdedit";
const char kOptionsDescription[] = "Qingxiu PE Online Install Mode";
const char kLoaderDescription[] = "Qingxiu Windows PE";
const char kOptionsTitle[] = "Device options";
const char kLoaderTitle[] = "Windows Boot Loader";

// "<D>:\Windows\System32\bcdedit.exe" in place of the bare name: no program-folder binary may
// answer for the system's tool.
std::string SystemTool(const std::string& line) {
  return std::string(1, Utility::GetSystemDriveLetterA()) + ":\\Windows\\System32\\bcdedit.exe" +
         line.substr(sizeof kTool - 1);
}

std::string StoreOption(const BcdStoreChoice& where) { return where.store ? "/store " + *where.store + " " : ""; }

// The child's exit code, or no value when it could not start.
std::optional<DWORD> RunLine(command_interaction::CommandInteractor& interactor, const std::string& line,
                             std::string* output = nullptr) {
  command_interaction::CommandChannel* channel = interactor.RunA(SystemTool(line));
  if (!channel) return std::nullopt;
  channel->WaitForExit(INFINITE);
  if (output) *output = channel->ReadOutput();
  return channel->GetExitCode();
}

bool Fail(std::wstring* error) {
  *error = kBcdFailed;
  return false;
}

std::string Braced() { return WideToAnsiString(Utility::NewGuidBraced()); }

}  // namespace

BcdStoreChoice CurrentBcdStore() {
  BcdStoreChoice where;
  where.uefi = IsUefiBoot();
  if (where.uefi)
    if (std::optional<std::wstring> store = FindEfiSystemPartition()) where.store = WideToAnsiString(*store);
  return where;
}

const char* PePackageKey() { return CBLLRegedit::IsEnablePePlus() ? "QXWinPE_Plus_online" : "QXWinPE_v2.3_online"; }

std::vector<std::string> FormatRamdiskBootLines(const std::string& store, char drive, const std::string& peFile,
                                                const std::string& bootFile, const std::string& loaderId,
                                                const std::string& optionsId) {
  const std::string s = std::string(kTool) + " " + store;
  const std::string d(1, drive);
  const std::string ramdisk = "ramdisk=[" + d + ":]\\" + kPeFolder + "\\" + peFile + "," + optionsId;
  return {
      s + "/delete " + optionsId + " /f",
      s + "/create " + optionsId + " /d \"" + kOptionsDescription + "\" /device",
      s + "/set " + optionsId + " ramdisksdidevice partition=" + d + ":",
      s + "/set " + optionsId + " ramdisksdipath \\" + kPeFolder + "\\" + bootFile,
      s + "/create " + loaderId + " /d \"" + kLoaderDescription + "\" /application osloader",
      s + "/set " + loaderId + " device " + ramdisk,
      s + "/set " + loaderId + " osdevice " + ramdisk,
      s + "/set " + loaderId + " systemroot \\windows",
      s + "/set " + loaderId + " detecthal Yes",
      s + "/set " + loaderId + " winpe Yes",
      s + "/set " + loaderId + " ems No",
      s + "/bootsequence " + loaderId,
  };
}

bool AddRamdiskBootEntry(const ResourceMap& map, const BcdStoreChoice& where, std::vector<std::string>* lines,
                         std::wstring* error) {
  const char drive = Utility::GetSystemDriveLetterA();
  const std::string peFile = map.at(PePackageKey()).file_name;
  const std::string bootFile = map.at("boot").file_name;
  const std::string loader = Braced(), options = Braced();
  if (where.uefi && where.store)
    QXLOG_INFO("UEFI模式，使用BCD路径: {}", *where.store);
  else if (where.uefi)
    QXLOG_WARNING("UEFI模式但未找到BCD文件，使用默认bcdedit");
  const std::string store = StoreOption(where);
  *lines = FormatRamdiskBootLines(store, drive, peFile, bootFile, loader, options);

  Utility::RevertFsRedirectionGuard redirection;
  // A line that would not fit its buffer starts nothing: a cut line would name another file.
  if (std::any_of(lines->begin(), lines->end(), [](const std::string& l) { return l.size() > kLineLimit; }))
    return Fail(error);
  command_interaction::CommandInteractor interactor;
  for (size_t i = 0; i < lines->size(); ++i) {
    std::optional<DWORD> code = RunLine(interactor, (*lines)[i]);
    // The first line only clears a leftover of the same name; every other one must take.
    if (code && (i == 0 || *code == 0)) continue;
    QXLOG_ERROR("BCDEdit命令执行失败: {} ({})", (*lines)[i], code ? static_cast<long>(*code) : -1L);
    for (const std::string& id : {loader, options})
      RunLine(interactor, std::string(kTool) + " " + store + "/delete " + id + " /f");
    return Fail(error);
  }
  return true;
}

std::vector<std::string> EntriesOfEarlierRuns(const std::string& listing) {
  // Loaders first: a loader left behind its ramdisk options (a run killed between two deletions)
  // would be a boot entry whose options are missing.
  std::vector<std::string> loaders, others;
  struct Entry {
    std::string title, id, description;
    bool namesPeFolder = false, startsRamdisk = false;
  } e;
  auto close = [&] {
    const bool ours = e.title == kOptionsTitle || e.title == kLoaderTitle;
    // A run killed between its lines leaves an entry with its description and not yet its paths.
    const bool described = ours && (e.description == kOptionsDescription || e.description == kLoaderDescription);
    if ((e.namesPeFolder || described) && Utility::IsBracedGuid(std::wstring(e.id.begin(), e.id.end())))
      (e.startsRamdisk || e.title == kLoaderTitle ? loaders : others).push_back(e.id);
    e = Entry();
  };
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      close();
      continue;
    }
    if (e.title.empty()) {
      e.title = line;
      continue;
    }
    if (line.size() <= kValueColumn) continue;
    std::string value = line.substr(kValueColumn);
    if (line.compare(0, 11, "identifier ") == 0) {
      e.id = value;
      continue;
    }
    if (line.compare(0, 12, "description ") == 0) e.description = value;
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    if (value.find(kPeFolderMark) == std::string::npos) continue;
    e.namesPeFolder = true;
    e.startsRamdisk = e.startsRamdisk || value.rfind("ramdisk=", 0) == 0;
  }
  close();
  loaders.insert(loaders.end(), others.begin(), others.end());
  return loaders;
}

bool DeleteOldRamdiskEntries(const BcdStoreChoice& where, std::wstring* error) {
  Utility::RevertFsRedirectionGuard redirection;
  command_interaction::CommandInteractor interactor;
  const std::string store = StoreOption(where);
  std::string listing;
  std::optional<DWORD> code = RunLine(interactor, std::string(kTool) + " " + store + "/enum all", &listing);
  if (!code || *code != 0) {
    QXLOG_ERROR("BCDEdit命令执行失败: {}/enum all", store);
    return Fail(error);
  }
  for (const std::string& id : EntriesOfEarlierRuns(listing)) {
    code = RunLine(interactor, std::string(kTool) + " " + store + "/delete " + id + " /f");
    if (!code || *code != 0) {
      QXLOG_ERROR("BCDEdit命令执行失败: /delete {}", id);
      return Fail(error);
    }
    QXLOG_INFO("删除旧的PE启动项: {}", id);
  }
  return true;
}
