// Whole-file reads and writes by Windows path for the decoders and encoders. Paths resolve
// inside the machine's drives: "X:\a\b" is drives/X/a/b, components matched without regard to
// case; anything that would leave the drive is refused.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "qx/draw.h"
#include "qx/machine.h"
#include "qx/utf8.h"

namespace fs = std::filesystem;

namespace qx::draw {
namespace {

bool Resolve(const std::wstring& path, bool forWrite, std::string* host, DWORD* error) {
  std::wstring p = path;
  if (p.rfind(L"\\\\?\\", 0) == 0) p = p.substr(4);
  for (auto& c : p)
    if (c == L'/') c = L'\\';
  if (p.size() < 3 || p[1] != L':' || p[2] != L'\\' || !std::iswalpha(p[0])) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::string drive(1, char(std::towupper(p[0])));
  fs::path cur = fs::path(machine::Root()) / "drives" / drive;
  std::error_code ec;
  if (!fs::is_directory(cur, ec)) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::vector<std::wstring> parts;
  size_t start = 3;
  while (start <= p.size()) {
    size_t end = p.find(L'\\', start);
    if (end == std::wstring::npos) end = p.size();
    std::wstring part = p.substr(start, end - start);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (parts.empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string name = utf8::Encode(parts[i]);
    fs::path exact = cur / name;
    if (!fs::exists(fs::symlink_status(exact, ec))) {
      std::wstring lower = parts[i];
      for (auto& c : lower) c = wchar_t(std::towlower(c));
      for (const auto& e : fs::directory_iterator(cur, ec)) {
        std::wstring n = utf8::Decode(e.path().filename().string());
        for (auto& c : n) c = wchar_t(std::towlower(c));
        if (n == lower) {
          exact = e.path();
          break;
        }
      }
    }
    cur = exact;
    bool last = i + 1 == parts.size();
    if (!last && !fs::is_directory(cur, ec)) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    if (last && !forWrite && !fs::exists(cur, ec)) {
      *error = ERROR_FILE_NOT_FOUND;
      return false;
    }
  }
  // Links must not lead out of the drive.
  fs::path root = fs::weakly_canonical(fs::path(machine::Root()) / "drives" / drive, ec);
  fs::path real = fs::weakly_canonical(cur, ec);
  auto rel = real.lexically_relative(root);
  if (ec || rel.empty() || *rel.begin() == "..") {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  *host = cur.string();
  return true;
}

}  // namespace

bool ReadWindowsFile(const std::wstring& path, std::vector<uint8_t>* out, DWORD* error) {
  std::string host;
  if (!Resolve(path, false, &host, error)) return false;
  std::error_code ec;
  if (fs::is_directory(host, ec)) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  FILE* f = std::fopen(host.c_str(), "rb");
  if (!f) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out->insert(out->end(), buf, buf + n);
    if (out->size() > kMaxPixelBytes) break;  // no picture we read is that large
  }
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) *error = ERROR_READ_FAULT;
  return ok;
}

bool WriteWindowsFile(const std::wstring& path, const std::vector<uint8_t>& data, DWORD* error) {
  std::string host;
  if (!Resolve(path, true, &host, error)) return false;
  FILE* f = std::fopen(host.c_str(), "wb");
  if (!f) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) *error = ERROR_WRITE_FAULT;
  return ok;
}

}  // namespace qx::draw
