#include "pe/ApplyTools.h"

#include <shlwapi.h>

#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "FileUtility.h"
#include "TextUtility.h"
#include "drive/describe.h"
#include "pe/ToolLine.h"

namespace pe_tools {

bool FormatLine(std::string* line, size_t size, const char* format, ...) {
  std::unique_ptr<char[]> buffer(new char[size]);
  va_list ap;
  va_start(ap, format);
  int n = vsprintf_s(buffer.get(), size, format, ap);
  va_end(ap);
  if (n < 0) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  line->assign(buffer.get(), static_cast<size_t>(n));
  return true;
}

DWORD StartError() {
  DWORD error = GetLastError();
  return error ? error : ERROR_GEN_FAILURE;
}

command_interaction::CommandChannel* Start(command_interaction::CommandInteractor& interactor,
                                           const std::string& line) {
  SetLastError(ERROR_SUCCESS);
  return interactor.RunA(line);
}

}  // namespace pe_tools

namespace {

using command_interaction::CommandChannel;
using command_interaction::CommandInteractor;

struct ToolSpec {
  const char* file;     // under System32 or SysWOW64
  const char* missing;  // the error text when neither copy exists
  size_t lineSize;      // the command line's buffer
  std::optional<int32_t> (*parse)(const std::string& piece);
};

const ToolSpec kDism = {"dism.exe", "找不到Dism.exe", 512, DismProgressOf};
const ToolSpec kWimlib = {"wimlib-imagex.exe", "找不到wimlib-imagex.exe", 1024, WimlibProgressOf};

// The tool's path under the Windows folder's drive: System32's copy, else SysWOW64's.
std::string FindTool(const ToolSpec& tool) {
  char windows[MAX_PATH] = "";
  char drive = GetWindowsDirectoryA(windows, MAX_PATH) ? windows[0] : 'C';
  for (const char* folder : {"System32", "SysWOW64"}) {
    std::string path = std::string(1, drive) + ":\\Windows\\" + folder + "\\" + tool.file;
    if (PathExistsUtf8(path.c_str())) return path;
  }
  throw std::runtime_error(tool.missing);
}

// Runs the line, telling the progress of each piece of output, then 100.
DWORD RunTool(const ToolSpec& tool, const std::string& line, const ApplyProgress& progress) {
  CommandInteractor interactor;
  CommandChannel* channel = pe_tools::Start(interactor, line);
  if (!channel) {
    DWORD error = pe_tools::StartError();
    SetLastError(error);
    return error;
  }
  auto tell = [&](const std::string& piece) {
    if (!progress || piece.empty()) return;
    if (auto percent = tool.parse(piece)) progress(*percent);
  };
  while (!channel->HasExited()) {
    channel->WaitForOutput(INFINITE);
    tell(channel->ReadOutput());
  }
  tell(channel->ReadOutput());
  if (progress) progress(100);
  channel->WaitForExit(INFINITE);
  DWORD code = channel->GetExitCode();
  SetLastError(code);
  return code;
}

// Runs the body with the redirection of 32-bit processes off; the body's code is the last error
// (the guard's restore sets one of its own).
template <typename Body>
DWORD WithoutRedirection(Body body) {
  DWORD code;
  {
    Utility::RevertFsRedirectionGuard redirection;
    code = body();
  }
  SetLastError(code);
  return code;
}

DWORD Failed(DWORD error) {
  SetLastError(error);
  return error;
}

// The ANSI texts of the wide ones; false when one does not convert.
bool ToAnsi(std::initializer_list<std::pair<const wchar_t*, std::string*>> texts) {
  for (const auto& [wide, ansi] : texts) {
    *ansi = wide ? WideToAnsiString(wide) : std::string();
    if (wide && *wide && ansi->empty()) return false;
  }
  return true;
}

// The decimal number at the start of the text, blanks skipped first; none without a digit.
std::optional<int32_t> LeadingNumber(const std::string& text) {
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos || text[at] < '0' || text[at] > '9') return std::nullopt;
  int32_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) value = value * 10 + (text[at] - '0');
  return value;
}

}  // namespace

DWORD DismApplyImage(const char* imageFile, int32_t index, const char* targetFolder, const ApplyProgress& progress) {
  return WithoutRedirection([&] {
    std::string tool = FindTool(kDism), line;
    if (!pe_tools::FormatLine(&line, kDism.lineSize, "%s /apply-image /imagefile:\"%s\" /index:%d /applydir:%s",
                              tool.c_str(), imageFile, index, targetFolder))
      return Failed(ERROR_FILENAME_EXCED_RANGE);
    return RunTool(kDism, line, progress);
  });
}

DWORD DismAddPackage(const char* image, const char* packagePath, const ApplyProgress& progress) {
  return WithoutRedirection([&] {
    std::string tool = FindTool(kDism), line;
    if (!pe_tools::FormatLine(&line, kDism.lineSize, "%s /Image:%s /Add-Package /PackagePath:\"%s\"", tool.c_str(),
                              image, packagePath))
      return Failed(ERROR_FILENAME_EXCED_RANGE);
    return RunTool(kDism, line, progress);
  });
}

DWORD WimlibApplyImage(const char* imageFile, int32_t index, const char* targetFolder, const ApplyProgress& progress) {
  return WithoutRedirection([&] {
    std::string tool = FindTool(kWimlib), line;
    if (!pe_tools::FormatLine(&line, kWimlib.lineSize, "\"%s\" apply \"%s\" %d \"%s\"", tool.c_str(), imageFile, index,
                              targetFolder))
      return Failed(ERROR_FILENAME_EXCED_RANGE);
    return RunTool(kWimlib, line, progress);
  });
}

DWORD DismApplyImage(const wchar_t* imageFile, int32_t index, const wchar_t* targetFolder,
                     const ApplyProgress& progress) {
  std::string image, target;
  if (!ToAnsi({{imageFile, &image}, {targetFolder, &target}})) return Failed(ERROR_NO_UNICODE_TRANSLATION);
  return DismApplyImage(image.c_str(), index, target.c_str(), progress);
}

DWORD DismAddPackage(const wchar_t* image, const wchar_t* packagePath, const ApplyProgress& progress) {
  std::string folder, package;
  if (!ToAnsi({{image, &folder}, {packagePath, &package}})) return Failed(ERROR_NO_UNICODE_TRANSLATION);
  return DismAddPackage(folder.c_str(), package.c_str(), progress);
}

DWORD WimlibApplyImage(const wchar_t* imageFile, int32_t index, const wchar_t* targetFolder,
                       const ApplyProgress& progress) {
  std::string image, target;
  if (!ToAnsi({{imageFile, &image}, {targetFolder, &target}})) return Failed(ERROR_NO_UNICODE_TRANSLATION);
  return WimlibApplyImage(image.c_str(), index, target.c_str(), progress);
}

std::optional<int32_t> DismProgressOf(const std::string& piece) {
  size_t percent = piece.find('%');
  if (percent == std::string::npos || percent < 5) return std::nullopt;
  std::string five = piece.substr(percent - 5, 5);
  return LeadingNumber(five[0] == '=' ? five.substr(1) : five);
}

std::optional<int32_t> WimlibProgressOf(const std::string& piece) {
  static const char* const kStages[] = {"Creating files", "Extracting file data", "Applying metadata to files"};
  static const int32_t kWeights[] = {15, 70, 15};
  size_t percent = piece.rfind('%');
  if (percent == std::string::npos) return std::nullopt;
  std::string before = piece.substr(0, percent);
  // The stage named last before the figure.
  int stage = -1;
  size_t latest = 0;
  for (int i = 0; i < 3; ++i) {
    size_t at = before.rfind(kStages[i]);
    if (at != std::string::npos && (stage < 0 || at > latest)) {
      stage = i;
      latest = at;
    }
  }
  if (stage < 0) return std::nullopt;
  size_t start = percent;
  while (start > 0 && (piece[start - 1] == ' ' || (piece[start - 1] >= '0' && piece[start - 1] <= '9'))) --start;
  std::string digits;
  for (size_t i = start; i < percent; ++i)
    if (piece[i] != ' ') digits += piece[i];
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  int32_t figure = std::min(std::atoi(digits.c_str()), 100);
  int32_t base = 0;
  for (int i = 0; i < stage; ++i) base += kWeights[i];
  return std::min(figure * kWeights[stage] / 100 + base, 99);
}

bool PathExistsUtf8(const char* path) {
  wchar_t* wide = Utf8ToWideAlloc(path);
  if (!wide) return false;
  BOOL exists = PathFileExistsW(wide);
  DWORD error = GetLastError();
  std::free(wide);
  SetLastError(error);
  return exists != FALSE;
}

namespace {

// The wide text as UTF-8 into `size` bytes: the characters written, 0 when it does not fit.
DWORD CopyUtf8(const wchar_t* text, DWORD size, char* buffer) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, static_cast<int>(size), nullptr, nullptr);
  return n > 0 ? static_cast<DWORD>(n - 1) : 0;
}

}  // namespace

DWORD GetTempPathUtf8(DWORD size, char* buffer) {
  wchar_t wide[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, wide);
  if (n == 0 || n > MAX_PATH) return 0;
  return CopyUtf8(wide, size, buffer);
}

DWORD GetAppDirUtf8(DWORD size, char* buffer) {
  if (!buffer) {
    SetLastError(ERROR_OUTOFMEMORY);
    return 0;
  }
  std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[32768]);
  if (!wide) {
    SetLastError(ERROR_OUTOFMEMORY);
    return 0;
  }
  DWORD n = GetModuleFileNameW(nullptr, wide.get(), 32768);
  if (n == 0 || n >= 32768) return 0;
  if (wchar_t* slash = wcsrchr(wide.get(), L'\\')) *slash = L'\0';
  return CopyUtf8(wide.get(), size, buffer);
}

UINT GetTempFileNameUtf8(const char* folder, const char* prefix, UINT unique, char* buffer) {
  wchar_t* wideFolder = Utf8ToWideAlloc(folder);
  wchar_t* widePrefix = Utf8ToWideAlloc(prefix);
  wchar_t name[MAX_PATH] = L"";
  UINT made = wideFolder && widePrefix ? GetTempFileNameW(wideFolder, widePrefix, unique, name) : 0;
  DWORD error = wideFolder && widePrefix ? GetLastError() : ERROR_NO_UNICODE_TRANSLATION;
  std::free(wideFolder);
  std::free(widePrefix);
  if (made && !CopyUtf8(name, MAX_PATH, buffer)) {
    error = GetLastError();
    DeleteFileW(name);  // made with unique 0: nobody could name it
    SetLastError(error);
    return 0;
  }
  SetLastError(error);
  return made;
}
