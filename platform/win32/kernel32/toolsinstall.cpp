// Putting the tool stand-ins into a machine's Windows folders.
#include "qx/toolsinstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "qx/files.h"
#include "qx/toolfaults.h"

namespace fs = std::filesystem;

namespace qx::toolsinstall {

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = {
      "bcdedit.exe", "dism.exe",     "7z.exe",       "wimlib-imagex.exe", "netsh.exe",  "shutdown.exe", "wpeutil.exe",
      "cmd.exe",     "diskpart.exe", "bootsect.exe", "bcdboot.exe",       "format.com", "ping.exe"};
  return names;
}

namespace {

// The host folder of a Windows folder of the current machine, made when missing.
bool MakeFolder(const std::wstring& windowsFolder, qx::files::Target* out, std::string* error) {
  qx::files::Target& t = *out;
  std::wstring full;
  if (qx::files::FullPath(windowsFolder, &full) != 0 || qx::files::Resolve(full, &t) != 0) {
    // Missing folders on the way: make them one by one through the resolver.
    std::wstring built;
    size_t at = 0;
    while (at != std::wstring::npos) {
      size_t next = full.find(L'\\', at + 1);
      built = full.substr(0, next);
      if (qx::files::Resolve(built + L"\\", &t) != 0) {
        *error = "cannot reach " + qx::files::ToHost(built);
        return false;
      }
      if (!t.exists && !t.isRoot) {
        std::error_code ec;
        fs::create_directory(t.host, ec);
        qx::files::FolderChanged(qx::files::HostParent(t.host));
      }
      at = next;
    }
    if (qx::files::Resolve(full, &t) != 0) {
      *error = "cannot reach " + qx::files::ToHost(full);
      return false;
    }
  }
  std::error_code ec;
  fs::create_directories(t.host, ec);
  return true;
}

bool LinkOrCopy(const std::string& from, const std::string& dest, std::string* error) {
  ::unlink(dest.c_str());
  if (::link(from.c_str(), dest.c_str()) == 0) return true;
  std::error_code ec;
  fs::copy_file(from, dest, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    *error = "cannot install " + dest + ": " + ec.message();
    return false;
  }
  fs::permissions(dest,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  ec);
  return true;
}

}  // namespace

bool Install(const std::string& program, const std::wstring& windowsFolder, const std::vector<std::string>& names,
             std::string* error) {
  qx::files::Target t;
  if (!MakeFolder(windowsFolder, &t, error)) return false;
  std::vector<std::string> wanted;
  for (const auto& n : names.empty() ? Names() : names) {
    std::string file = n;
    if (file.find('.') == std::string::npos) {
      for (const auto& known : Names())
        if (qx::toolfaults::ToolName(known) == qx::toolfaults::ToolName(n)) file = known;
      if (file.find('.') == std::string::npos) {
        *error = "no tool named " + n;
        return false;
      }
    }
    wanted.push_back(file);
  }
  // Where no link to the program can be made (another file system), the first name is a copy and
  // the others link to it: one copy per machine, not one per name.
  std::string source = program;
  for (const auto& file : wanted) {
    const std::string dest = t.host + "/" + file;
    if (!LinkOrCopy(source, dest, error)) return false;
    struct stat made;
    if (source == program && ::stat(dest.c_str(), &made) == 0 && made.st_nlink == 1) source = dest;
  }
  qx::files::FolderChanged(t.host);
  return true;
}

bool InstallModules(const std::string& hostFolder, const std::wstring& windowsFolder, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(hostFolder, ec)) return true;
  qx::files::Target t;
  if (!MakeFolder(windowsFolder, &t, error)) return false;
  for (const auto& entry : fs::directory_iterator(hostFolder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0 &&
        !LinkOrCopy(entry.path().string(), t.host + "/" + name, error))
      return false;
  }
  qx::files::FolderChanged(t.host);
  return true;
}

bool InstallModule(const std::string& hostFile, const std::wstring& windowsFolder, std::string* error) {
  qx::files::Target t;
  if (!MakeFolder(windowsFolder, &t, error)) return false;
  if (!LinkOrCopy(hostFile, t.host + "/" + fs::path(hostFile).filename().string(), error)) return false;
  qx::files::FolderChanged(t.host);
  return true;
}

bool RemoveModule(const std::wstring& windowsPath, std::string* error) {
  qx::files::Target t;
  if (qx::files::Resolve(windowsPath, &t) != 0 || !t.exists) return true;
  if (::unlink(t.host.c_str()) != 0) {
    *error = "cannot remove " + t.host;
    return false;
  }
  qx::files::FolderChanged(qx::files::HostParent(t.host));
  return true;
}

}  // namespace qx::toolsinstall
