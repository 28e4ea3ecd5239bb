#include "BcdMenuItem.h"

#include <windows.h>

#include <sstream>

#include "CommandInteraction.h"

namespace {

// The path of the tool in the Windows folder's drive.
std::string ToolPath() {
  std::string path = "#:\\Windows\\System32\\bcdedit.exe";
  char windows[260] = {};
  if (GetWindowsDirectoryA(windows, sizeof(windows)) > 0) path[0] = windows[0];
  return path;
}

// File-system redirection of a 32-bit process is off while it lives.
class RedirectionOff {
 public:
  RedirectionOff() { Wow64DisableWow64FsRedirection(&old_); }
  ~RedirectionOff() { Wow64RevertWow64FsRedirection(old_); }
  RedirectionOff(const RedirectionOff&) = delete;
  RedirectionOff& operator=(const RedirectionOff&) = delete;

 private:
  PVOID old_ = nullptr;
};

// The text from the first "{" to the first "}" after it; empty without braces.
std::string IdOf(const std::string& line) {
  const size_t open = line.find('{');
  if (open == std::string::npos) return "";
  const size_t close = line.find('}', open);
  return close == std::string::npos ? line.substr(open) : line.substr(open, close - open + 1);
}

}  // namespace

std::vector<std::string> GetBcdDisplayOrder() {
  RedirectionOff redirection;
  command_interaction::CommandInteractor interactor;
  command_interaction::CommandChannel* tool = interactor.RunA(ToolPath());
  if (!tool) return {};
  // All of it: output that comes in pieces must not lose the entries after a pause.
  tool->WaitForExit(INFINITE);
  std::istringstream output(tool->ReadOutput());
  std::vector<std::string> ids;
  bool inOrder = false;
  for (std::string line; std::getline(output, line);) {
    if (!inOrder) {
      if (line.rfind("displayorder", 0) != 0) continue;
      inOrder = true;
    } else if (line.empty() || line[0] != ' ') {
      break;
    }
    ids.push_back(IdOf(line));
  }
  return ids;
}

std::string GetBcdDescription(const std::string& id) {
  RedirectionOff redirection;
  command_interaction::CommandInteractor interactor;
  command_interaction::CommandChannel* tool = interactor.RunWithArgs(ToolPath(), {"/enum", id});
  if (!tool) return "";
  tool->WaitForExit(INFINITE);
  std::istringstream output(tool->ReadOutput());
  std::string description;
  for (std::string line; std::getline(output, line);) {
    if (line.rfind("description", 0) != 0) continue;
    // The name and the blanks that align the value column.
    description = line.size() > 24 ? line.substr(24) : "";
    if (!description.empty() && description.back() == '\r') description.pop_back();
  }
  return description;
}

void DeleteBcdEntry(const std::string& id) {
  RedirectionOff redirection;
  command_interaction::CommandInteractor interactor;
  if (command_interaction::CommandChannel* tool = interactor.RunWithArgs(ToolPath(), {"/delete", id}))
    tool->WaitForExit(INFINITE);
}
