#include "SevenZipExtract.h"

#include <windows.h>

#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "CommandInteraction.h"
#include "StaticGlobals.h"
#include "ToolWatch.h"

namespace {

const char kAllOk[] = "Everything is Ok";

std::wstring Quoted(const std::wstring& path) {
  std::wostringstream out;
  out << std::quoted(path, L'"', L'\\');
  return out.str();
}

// The tool run with `extra` put verbatim at the end of its command line.
int RunSevenZip(const std::wstring& archive, const std::wstring& folder, const SevenZipProgress& progress,
                const std::wstring& extra) {
  const std::wstring line =
      g_sevenZipExe.path + L" x " + Quoted(archive) + L" -o" + Quoted(folder) + L" -bsp1 -y" + extra;
  command_interaction::CommandInteractor interactor;
  command_interaction::CommandChannel* channel = interactor.RunW(line);
  if (!channel) return static_cast<int>(GetLastError());
  ToolWatch watch(channel);
  bool goOn = true, allOk = false;
  while (!channel->HasExited() && goOn) {
    if (!watch.WaitForOutput()) return static_cast<int>(ToolWatch::kHungCode);
    const std::string chunk = channel->ReadOutput();
    goOn = SevenZipProgressParser(chunk, progress);
    if ((allOk = chunk.find(kAllOk) != std::string::npos)) break;
  }
  // A tool that ended right after its last lines: they are buffered, and read once, so its summary's
  // 100 is not lost to the race between its end and the loop's test.
  if (goOn && !allOk) {
    const std::string rest = channel->ReadOutput();
    if (!rest.empty()) SevenZipProgressParser(rest, progress);
  }
  if (!watch.WaitForExit()) return static_cast<int>(ToolWatch::kHungCode);
  return static_cast<int>(channel->GetExitCode());
}

}  // namespace

int SevenZipExtract(const std::wstring& archive, const std::wstring& folder, const SevenZipProgress& progress) {
  return RunSevenZip(archive, folder, progress, L"");
}

bool SevenZipProgressParser(const std::string& chunk, const SevenZipProgress& progress) {
  if (chunk.find(kAllOk) != std::string::npos) return progress ? progress(100) : true;
  const size_t percent = chunk.find('%');
  if (percent == std::string::npos || percent < 3) return true;
  try {
    const std::string figure = chunk.substr(percent - 3, 3);
    const int value = std::stoi(figure[0] == ' ' ? figure.substr(1) : figure);
    return progress ? progress(value) : true;
  } catch (const std::exception&) {
    return true;
  }
}
