#include "DismImage.h"

#include <windows.h>

#include <stdexcept>

#include "CommandInteraction.h"
#include "FileUtility.h"
#include "TextUtility.h"
#include "ToolWatch.h"

namespace {

constexpr size_t kDismLineLimit = 511;  // the tool's command buffer holds 512 bytes
constexpr size_t kFigureWidth = 5;

// System32's copy first, then SysWOW64's.
std::string DismPath() {
  for (const wchar_t* folder : {L"System32", L"SysWOW64"}) {
    std::wstring path = std::wstring(1, Utility::GetSystemDriveLetterW()) + L":\\Windows\\" + folder + L"\\dism.exe";
    if (Utility::FileExistsNoRedirect(path)) return WideToAnsiString(path);
  }
  throw std::runtime_error("找不到Dism.exe");
}

// Runs the line and feeds each read's percentage to the sink; the child's exit code.
uint32_t RunDism(const std::string& commandLine, const std::function<void(int)>& sink,
                 const std::function<void(int)>& progress) {
  if (commandLine.size() > kDismLineLimit) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return ERROR_FILENAME_EXCED_RANGE;
  }
  DWORD code = 0;
  {
    command_interaction::CommandInteractor interactor;
    command_interaction::CommandChannel* channel = interactor.RunA(commandLine);
    if (!channel) {
      DWORD error = GetLastError();
      return error ? error : ERROR_INVALID_FUNCTION;
    }
    // A dism silent for ten minutes is ended, so a hung mount never holds its caller.
    ToolWatch watch(channel);
    for (;;) {
      if (!watch.WaitForOutput()) return ToolWatch::kHungCode;
      const std::string output = channel->ReadOutput();
      if (output.empty() && channel->HasExited()) break;
      int percent = ParseDismPercent(output);
      if (percent >= 0) sink(percent);
    }
    if (!watch.WaitForExit()) return ToolWatch::kHungCode;
    code = channel->GetExitCode();
  }
  if (progress) progress(100);
  return code;
}

// The thread's last error is the tool's exit code once every helper has been released.
uint32_t WithLastError(uint32_t code) {
  SetLastError(code);
  return code;
}

}  // namespace

int ParseDismPercent(const std::string& output) {
  size_t mark = output.find('%');
  if (mark == std::string::npos || mark < kFigureWidth) return -1;
  std::string figure = output.substr(mark - kFigureWidth, kFigureWidth);
  if (figure[0] == '=') figure.erase(0, 1);
  size_t at = figure.find_first_not_of(' ');
  if (at == std::string::npos || figure[at] < '0' || figure[at] > '9') return -1;
  int value = 0;
  for (; at < figure.size() && figure[at] >= '0' && figure[at] <= '9'; ++at) value = value * 10 + (figure[at] - '0');
  return value;
}

uint32_t DismMountImage(const std::string& imagePath, int32_t index, const std::string& mountDir,
                        const std::function<void(int)>& progress) {
  uint32_t code = 0;
  {
    Utility::RevertFsRedirectionGuard redirection;
    const std::string line = DismPath() + " /mount-image /imagefile:\"" + imagePath +
                             "\" /index:" + std::to_string(index) + " /mountdir:\"" + mountDir + "\"";
    code = RunDism(
        line,
        [&progress](int percent) {
          if (progress) progress(percent);
        },
        progress);
  }
  return WithLastError(code);
}

uint32_t DismUnmountImage(const std::string& mountDir, bool commit, const std::function<void(int)>& progress) {
  uint32_t code = 0;
  {
    Utility::RevertFsRedirectionGuard redirection;
    const std::string line =
        DismPath() + " /unmount-image /mountdir:\"" + mountDir + "\" " + (commit ? "/commit" : "/discard");
    bool scanned = false;
    code = RunDism(
        line,
        [&progress, &scanned](int percent) {
          if (percent == 100)
            scanned = true;
          else if (scanned && progress)
            progress(percent);
        },
        progress);
  }
  return WithLastError(code);
}
