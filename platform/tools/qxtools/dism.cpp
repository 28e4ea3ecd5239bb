// dism over Debian's wimlib-imagex: mount (apply into the folder and record the mount), unmount
// with commit or discard, apply, add-package. An image file or apply folder on an image-backed
// volume goes through a staging folder: copied out before wimlib runs, copied in after it succeeded.
#include <sys/stat.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "common.h"
#include "qx/files.h"
#include "qx/machine.h"
#include "qx/parttable.h"
#include "staging.h"

namespace fs = std::filesystem;

namespace qxtools {
namespace {

const char kWimlib[] = "/usr/bin/wimlib-imagex";
const wchar_t kMounts[] = L"SOFTWARE\\Microsoft\\WIMMount\\Mounted Images";

struct DismError {
  uint32_t code;
};

// The progress bar: 58 columns, the figure in columns 26-31, "=" for the part done.
void Bar(double percent) {
  std::wstring inner(58, L' ');
  auto filled = static_cast<size_t>(std::lround(percent * 58 / 100));
  for (size_t i = 0; i < filled && i < inner.size(); ++i) inner[i] = L'=';
  wchar_t figure[16];
  std::swprintf(figure, 16, L"%5.1f%%", percent);
  inner.replace(26, 6, figure);
  Print(L"\r[" + inner + L"]");
}

// Turns wimlib's "(N%)" figures into bars, each figure once, and ends at 100.
class Progress {
 public:
  void Feed(const std::string& chunk) {
    static const std::regex re("\\((\\d+)%\\)");
    for (std::sregex_iterator it(chunk.begin(), chunk.end(), re), end; it != end; ++it) {
      int p = std::stoi((*it)[1].str());
      if (p > last_ && p <= 100) {
        last_ = p;
        Bar(p);
      }
    }
  }
  void Finish() {
    if (last_ < 100) Bar(100);
    Line();
  }

 private:
  int last_ = -1;
};

struct Options {
  std::map<std::wstring, std::wstring> values;  // lower-case name -> value
  std::wstring command;
  bool Has(const wchar_t* name) const { return values.count(name) > 0; }
  std::wstring Get(const wchar_t* name) const {
    auto it = values.find(name);
    if (it == values.end()) throw DismError{ERROR_INVALID_PARAMETER};
    return it->second;
  }
};

Options Parse(const std::vector<std::wstring>& args) {
  Options o;
  for (const auto& a : args) {
    if (a.size() < 2 || a[0] != L'/') throw DismError{ERROR_INVALID_PARAMETER};
    size_t colon = a.find(L':');
    std::wstring name = Lower(a.substr(1, colon == std::wstring::npos ? std::wstring::npos : colon - 1));
    std::wstring value = colon == std::wstring::npos ? L"" : a.substr(colon + 1);
    static const std::set<std::wstring> commands = {L"mount-image", L"unmount-image", L"apply-image", L"add-package"};
    if (commands.count(name)) {
      if (!o.command.empty()) throw DismError{ERROR_INVALID_PARAMETER};
      o.command = name;
    } else {
      static const std::set<std::wstring> known = {L"imagefile", L"index",     L"mountdir",       L"commit",
                                                   L"discard",   L"applydir",  L"image",          L"packagepath",
                                                   L"quiet",     L"norestart", L"english",        L"readonly",
                                                   L"logpath",   L"loglevel",  L"checkintegrity", L"verify"};
      if (!known.count(name)) throw DismError{ERROR_INVALID_PARAMETER};
      o.values[name] = value;
    }
  }
  if (o.command.empty()) throw DismError{ERROR_INVALID_PARAMETER};
  return o;
}

// A path on a volume that exists as a file (or a folder).
void CheckOnVolume(const std::wstring& path, bool folder) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) != !folder)
    throw DismError{ERROR_FILE_NOT_FOUND};
}

// The host path of an existing file; one on a volume is copied out (or, for a file wimlib
// changes, staged to be copied back by Staging::Commit).
std::string ExistingFile(const std::wstring& path, Staging* staging = nullptr, bool changed = false) {
  if (OnVolume(path)) {
    CheckOnVolume(path, false);
    if (!staging) return "";
    std::string host = changed ? staging->OutFile(path) : staging->In(path);
    if (host.empty()) throw DismError{ERROR_READ_FAULT};
    return host;
  }
  std::string host;
  struct stat st {};
  if (HostPath(path, &host) || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw DismError{ERROR_FILE_NOT_FOUND};
  return host;
}

// The host path of an existing folder; one on a volume is a staging folder copied in by
// Staging::Commit (without staging, an existence check only).
std::string ExistingFolder(const std::wstring& path, Staging* staging = nullptr) {
  if (OnVolume(path)) {
    CheckOnVolume(path, true);
    if (!staging) return "";
    std::string host = staging->OutFolder(path);
    if (host.empty()) throw DismError{ERROR_WRITE_FAULT};
    return host;
  }
  std::string host;
  struct stat st {};
  if (HostPath(path, &host, staging != nullptr) || stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw DismError{ERROR_FILE_NOT_FOUND};
  return host;
}

// The staged outputs onto their volumes; the copy's own error when it fails.
void CommitStaged(Staging& staging) {
  SetLastError(ERROR_SUCCESS);
  if (!staging.Commit()) throw DismError{GetLastError() ? GetLastError() : 1u};
}

unsigned Index(const Options& o) {
  std::wstring text = o.Get(L"index");
  if (text.empty() || text.size() > 6 || text.find_first_not_of(L"0123456789") != std::wstring::npos || text == L"0")
    throw DismError{ERROR_INVALID_PARAMETER};
  return static_cast<unsigned>(std::stoul(text));
}

// The image count of a WIM (wimlib-imagex info); a file wimlib cannot read fails the run.
unsigned ImageCount(const std::string& wim) {
  std::string out;
  int rc = RunHost(kWimlib, {"info", wim}, "", [&](const std::string& s) { out += s; });
  std::smatch m;
  if (rc != 0 || !std::regex_search(out, m, std::regex("Image Count:\\s*(\\d+)"))) throw DismError{1};
  return static_cast<unsigned>(std::stoul(m[1].str()));
}

void EmptyFolder(const std::string& host) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(host, ec)) fs::remove_all(entry.path(), ec);
  qx::files::FolderChanged(host);
}

std::wstring Full(const std::wstring& path) {
  std::wstring full;
  qx::files::FullPath(path, &full);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return full;
}

struct Record {
  std::wstring key, image;
  DWORD index = 0;
};

std::wstring QueryText(HKEY key, const wchar_t* name) {
  wchar_t buffer[1024] = {};
  DWORD size = (1024 - 1) * 2, type = 0;  // UTF-16 byte counts
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return L"";
  return buffer;
}

std::optional<Record> FindRecord(const std::wstring& mountPath) {
  HKEY mounts;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMounts, 0, KEY_READ | KEY_WOW64_64KEY, &mounts) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<Record> found;
  for (DWORD i = 0; !found; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(mounts, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub;
    if (RegOpenKeyExW(mounts, name, 0, KEY_READ | KEY_WOW64_64KEY, &sub) != ERROR_SUCCESS) continue;
    if (Same(QueryText(sub, L"Mount Path"), mountPath)) {
      Record r{name, QueryText(sub, L"Image Path"), 0};
      DWORD size = sizeof r.index, type = 0;
      RegQueryValueExW(sub, L"Image Index", nullptr, &type, reinterpret_cast<BYTE*>(&r.index), &size);
      found = r;
    }
    RegCloseKey(sub);
  }
  RegCloseKey(mounts);
  return found;
}

void AddRecord(const std::wstring& mountPath, const std::wstring& image, DWORD index) {
  auto g = qx::parttable::RandomGuid();
  wchar_t name[17];
  for (int i = 0; i < 8; ++i) std::swprintf(name + 2 * i, 3, L"%02x", g[static_cast<size_t>(i)]);
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kMounts) + L"\\" + name).c_str(), 0, nullptr, 0,
                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
    throw DismError{ERROR_ACCESS_DENIED};
  auto set = [&](const wchar_t* n, const std::wstring& v) {
    RegSetValueExW(key, n, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * 2));  // UTF-16 byte counts, as on Windows
  };
  set(L"Mount Path", mountPath);
  set(L"Image Path", image);
  RegSetValueExW(key, L"Image Index", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&index), sizeof index);
  RegCloseKey(key);
}

void DropRecord(const Record& r) {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kMounts) + L"\\" + r.key).c_str());
}

// Applies image `index` of `wim` into `folder` with bars; false when wimlib failed.
bool ApplyInto(const std::string& wim, unsigned index, const std::string& folder) {
  Progress progress;
  int rc = RunHost(kWimlib, {"apply", wim, std::to_string(index), folder}, "",
                   [&](const std::string& s) { progress.Feed(s); });
  if (rc != 0) return false;
  progress.Finish();
  return true;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Writes the folder back into the image: what is gone is deleted, the folder is added over "/".
bool Commit(const std::string& wim, unsigned index, const std::string& folder) {
  std::string listing;
  if (RunHost(kWimlib, {"dir", wim, std::to_string(index)}, "", [&](const std::string& s) { listing += s; }) != 0)
    return false;
  std::set<std::string> gone;
  std::istringstream in(listing);
  std::string path, commands;
  while (std::getline(in, path)) {
    if (path.empty() || path == "/") continue;
    std::string parent = path.substr(0, path.rfind('/'));
    if (gone.count(parent)) {
      gone.insert(path);
      continue;
    }
    struct stat st {};
    if (lstat((folder + path).c_str(), &st) == 0) continue;
    gone.insert(path);
    commands += "delete --force --recursive " + Quoted(path) + "\n";
  }
  commands += "add " + Quoted(folder) + " /\n";
  Progress progress;
  int rc = RunHost(kWimlib, {"update", wim, std::to_string(index)}, commands,
                   [&](const std::string& s) { progress.Feed(s); });
  if (rc != 0) return false;
  progress.Finish();
  return true;
}

int MountImage(const Options& o) {
  std::wstring imagePath = o.Get(L"imagefile"), mountDir = o.Get(L"mountdir");
  unsigned index = Index(o);
  Staging staging;
  std::string wim = ExistingFile(imagePath, &staging);
  // A mount folder is a host folder: Windows mounts only into NTFS folders that stay writable.
  if (OnVolume(mountDir)) throw DismError{ERROR_NOT_SUPPORTED};
  std::string folder = ExistingFolder(mountDir);
  if (!fs::is_empty(folder)) throw DismError{ERROR_DIR_NOT_EMPTY};
  if (index > ImageCount(wim)) throw DismError{ERROR_INVALID_PARAMETER};
  Line(L"Mounting image");
  if (!ApplyInto(wim, index, folder)) {
    EmptyFolder(folder);
    throw DismError{1};
  }
  AddRecord(Full(mountDir), Full(imagePath), index);
  return 0;
}

int UnmountImage(const Options& o) {
  std::wstring mountDir = o.Get(L"mountdir");
  bool commit = o.Has(L"commit");
  if (commit == o.Has(L"discard")) throw DismError{ERROR_INVALID_PARAMETER};
  std::string folder = ExistingFolder(mountDir);
  auto record = FindRecord(Full(mountDir));
  if (!record) throw DismError{ERROR_FILE_NOT_FOUND};  // never empty a folder we did not mount
  if (commit) {
    Staging staging;
    std::string wim = ExistingFile(record->image, &staging, true);
    Line(L"Saving image");
    if (!Commit(wim, record->index, folder)) throw DismError{1};
    CommitStaged(staging);
  }
  Line(L"Unmounting image");
  EmptyFolder(folder);
  DropRecord(*record);
  Bar(100);
  Line();
  return 0;
}

int ApplyImage(const Options& o) {
  unsigned index = Index(o);
  Staging staging;
  std::string wim = ExistingFile(o.Get(L"imagefile"), &staging);
  std::string folder = ExistingFolder(o.Get(L"applydir"), &staging);
  if (index > ImageCount(wim)) throw DismError{ERROR_INVALID_PARAMETER};
  Line(L"Applying image");
  if (!ApplyInto(wim, index, folder)) throw DismError{1};
  CommitStaged(staging);
  return 0;
}

int AddPackage(const Options& o) {
  std::wstring image = o.Get(L"image"), package = o.Get(L"packagepath");
  ExistingFolder(image);
  ExistingFile(package);
  Line(L"Processing 1 of 1 - Adding package " + package.substr(package.find_last_of(L"\\/") + 1));
  qx::machine::RecordOut("packages.jsonl", {{"image", Narrow(Full(image))}, {"package", Narrow(Full(package))}});
  Bar(100);
  Line();
  return 0;
}

}  // namespace

int Dism(const Tool& tool) {
  Line();
  Line(L"Deployment Image Servicing and Management tool");
  Line(L"Version: 10.0.19041.844");
  Line();
  uint32_t code;
  if (!Elevated()) {
    code = ERROR_ELEVATION_REQUIRED;
  } else {
    try {
      Options o = Parse(tool.args);
      if (o.command == L"mount-image")
        MountImage(o);
      else if (o.command == L"unmount-image")
        UnmountImage(o);
      else if (o.command == L"apply-image")
        ApplyImage(o);
      else
        AddPackage(o);
      Line(L"The operation completed successfully.");
      return 0;
    } catch (const DismError& e) {
      code = e.code;
    }
  }
  Line();
  Line(L"Error: " + std::to_wstring(code));
  Line();
  Line(SystemText(code));
  return static_cast<int>(code);
}

}  // namespace qxtools
