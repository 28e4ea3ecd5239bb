// Program and folder resolution for CreateProcessW, through the file layer's resolver.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include "qx/environment.h"
#include "qx/files.h"
#include "qx/process.h"

namespace qx::process {
namespace {

bool IsBareName(std::wstring_view name) { return name.find_first_of(L"\\/:") == std::wstring_view::npos; }

// 0 when the resolved entry is a program: an ELF file or a "#!" script. A program file that
// lacks the owner's execute bit gets it: Windows starts any ".exe" by its content, so a program
// that was downloaded or copied (written without the bit) must start too.
uint32_t CheckProgram(const files::Target& t) {
  if (!t.exists || t.target.st_mode == 0) return ERROR_FILE_NOT_FOUND;
  if (S_ISDIR(t.target.st_mode)) return ERROR_ACCESS_DENIED;
  int fd = open(t.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ERROR_ACCESS_DENIED;
  unsigned char magic[4] = {};
  ssize_t n = read(fd, magic, sizeof magic);
  bool elf = n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
  bool script = n >= 2 && magic[0] == '#' && magic[1] == '!';
  struct stat st {};
  bool marked = !(elf || script) || (fstat(fd, &st) == 0 && (st.st_mode & S_IXUSR)) ||
                fchmod(fd, (st.st_mode & 07777) | S_IXUSR) == 0;
  close(fd);
  if (!marked) return ERROR_ACCESS_DENIED;
  return elf || script ? 0 : ERROR_BAD_EXE_FORMAT;
}

}  // namespace

uint32_t ResolveProgram(std::wstring_view name, std::string* hostPath) {
  if (name.empty()) return ERROR_FILE_NOT_FOUND;
  std::vector<std::wstring> bases;
  if (IsBareName(name)) {
    bases.push_back(files::ProgramFolder() + L"\\" + std::wstring(name));
    bases.push_back(environment::SystemDirectory() + L"\\" + std::wstring(name));
  } else {
    bases.emplace_back(name);
  }
  std::wstring_view last = name.substr(name.find_last_of(L"\\/:") + 1);
  bool hasExtension = last.find(L'.') != std::wstring_view::npos;
  for (const auto& base : bases) {
    for (const std::wstring& candidate :
         hasExtension ? std::vector<std::wstring>{base} : std::vector<std::wstring>{base + L".exe", base}) {
      files::Target t;
      uint32_t e = files::Resolve(candidate, &t);
      if (e == 0) e = CheckProgram(t);
      if (e == 0) {
        *hostPath = t.host;
        return 0;
      }
      // A missing file tries the next place; a missing folder ends a path but not a search.
      if (e == ERROR_PATH_NOT_FOUND && !IsBareName(name)) return e;
      if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return e;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

uint32_t ResolveFolder(std::wstring_view path, std::string* hostPath) {
  files::Target t;
  uint32_t e = files::Resolve(path.empty() ? files::CurrentDirectory() : std::wstring(path), &t);
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return ERROR_DIRECTORY;
  if (e) return e;
  if (!t.exists || !S_ISDIR(t.target.st_mode)) return ERROR_DIRECTORY;
  *hostPath = t.host;
  return 0;
}

}  // namespace qx::process
