// Whole-file reads and writes by Windows path for the decoders and encoders, through the file
// layer's calls, so paths, links, quotas and fault rules behave as for every other file.
#include <windows.h>

#include <algorithm>

#include "qx/draw.h"

namespace qx::draw {

bool ReadWindowsFile(const std::wstring& path, std::vector<uint8_t>* out, DWORD* error) {
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  LARGE_INTEGER size{};
  // No picture we read is larger than the pixel limit.
  if (!GetFileSizeEx(h, &size) || uint64_t(size.QuadPart) > kMaxPixelBytes) {
    *error = size.QuadPart ? ERROR_NOT_ENOUGH_MEMORY : GetLastError();
    CloseHandle(h);
    return false;
  }
  out->assign(size_t(size.QuadPart), 0);
  size_t done = 0;
  bool ok = true;
  while (done < out->size()) {
    DWORD n = 0;
    if (!ReadFile(h, out->data() + done, DWORD(std::min<size_t>(out->size() - done, 1u << 20)), &n, nullptr)) {
      *error = GetLastError();
      ok = false;
      break;
    }
    if (n == 0) break;
    done += n;
  }
  out->resize(done);
  CloseHandle(h);
  return ok;
}

bool WriteWindowsFile(const std::wstring& path, const std::vector<uint8_t>& data, DWORD* error) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    DWORD n = 0;
    if (!WriteFile(h, data.data() + done, DWORD(std::min<size_t>(data.size() - done, 1u << 20)), &n, nullptr) ||
        n == 0) {
      *error = GetLastError();
      ok = false;
      break;
    }
    done += n;
  }
  if (!CloseHandle(h) && ok) {
    *error = GetLastError();
    ok = false;
  }
  return ok;
}

}  // namespace qx::draw
