// qxdev run: a command line as a child process, read through its command channel the way the
// tool runners read it.
#include <cstdio>
#include <string>
#include <vector>

#include "CommandInteraction.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "run";

// First argument as the family's "command", so the options come first like anywhere else.
int Run(const std::string& first, const std::vector<std::string>& rest) {
  std::vector<std::string> args{first};
  args.insert(args.end(), rest.begin(), rest.end());
  bool summary = false;
  std::vector<std::string> inputs;
  std::vector<std::string> lines;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--summary")
      summary = true;
    else if (args[i] == "--input" && i + 1 < args.size())
      inputs.push_back(args[++i]);
    else
      lines.push_back(args[i]);
  }
  if (lines.size() != 1) return qxdev::Usage(kFamily);
  if (!qxdev::Given("the COMMAND-LINE", lines[0])) return qxdev::kRefused;

  command_interaction::CommandInteractor interactor;
  command_interaction::CommandChannel* channel = interactor.RunW(qxdev::Wide(lines[0]));
  if (!channel) {
    qxdev::Err(L"start failed: error " + std::to_wstring(GetLastError()));
    return 1;
  }
  if (!inputs.empty()) {
    for (const auto& text : inputs) channel->WriteInput(qxdev::Wide(text), INFINITE);
    channel->WriteInput(std::wstring(), INFINITE);  // the empty line that ends an echo
  }
  unsigned long long total = 0;
  char last = '\n';
  auto take = [&](const std::string& bytes) {
    total += bytes.size();
    if (summary || bytes.empty()) return;
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    last = bytes.back();
  };
  while (!channel->HasExited()) {
    channel->WaitForOutput(INFINITE);
    take(channel->ReadOutput());
  }
  take(channel->ReadOutput());
  unsigned code = channel->GetExitCode();
  if (summary)
    std::printf("bytes=%llu exit=%u\n", total, code);
  else
    std::printf("%sexit=%u\n", last == '\n' ? "" : "\n", code);
  std::fflush(stdout);
  return 0;
}

}  // namespace

QXDEV_FAMILY(kFamily, Run, "[--summary] [--input TEXT]... COMMAND-LINE");
