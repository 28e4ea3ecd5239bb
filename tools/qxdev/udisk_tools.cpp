// qxdev udisk extract|copy: the USB build's tool runs over the machine's drives and sticks.
// extract: the 7-Zip runner, a line per figure it hands on and its end; copy: a file by the image
// copy's own call, a folder by the shell's copy, and the bytes copied.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "UDiskRenew/SevenZipExtract.h"
#include "Utility.h"
#include "qxdev.h"

namespace qxdev {
namespace {

const char kFamily[] = "udisk";

int Extract(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage(kFamily);
  if (!Given("the ARCHIVE", args[0]) || !Given("the FOLDER", args[1])) return kRefused;
  const int code = SevenZipExtract(Wide(args[0]), Wide(args[1]), [](int32_t percent) {
    Out(L"progress=" + std::to_wstring(percent));
    return true;
  });
  Out(L"exit=" + std::to_wstring(code));
  return code == 0 ? 0 : 1;
}

// The bytes of the files under a folder, through the file calls; false when it cannot be listed.
bool TreeBytes(const std::wstring& folder, uint64_t* bytes) {
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool ok = true;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ok = TreeBytes(folder + L"\\" + name, bytes);
    else
      *bytes += static_cast<uint64_t>(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow;
  } while (ok && FindNextFileW(find, &fd));
  FindClose(find);
  return ok;
}

// The image copy's progress routine as the build hands it: the bytes moved so far.
DWORD CALLBACK Moved(LARGE_INTEGER, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE,
                     LPVOID data) {
  *static_cast<uint64_t*>(data) = static_cast<uint64_t>(done.QuadPart);
  return PROGRESS_CONTINUE;
}

int Copy(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage(kFamily);
  if (!Given("the SRC", args[0]) || !Given("the DST", args[1])) return kRefused;
  const std::wstring from = Wide(args[0]), to = Wide(args[1]);
  const DWORD attributes = GetFileAttributesW(from.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    Err(L"udisk copy: " + from + L" is missing (last error " + std::to_wstring(GetLastError()) + L")");
    return 1;
  }
  uint64_t bytes = 0;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (!TreeBytes(from, &bytes) || !Utility::ShellCopy(from, to)) {
      Err(L"udisk copy: the shell's copy of " + from + L" failed");
      return 1;
    }
  } else if (!CopyFileExW(from.c_str(), to.c_str(), Moved, &bytes, nullptr, COPY_FILE_NO_BUFFERING)) {
    Err(L"udisk copy: CopyFileExW failed (last error " + std::to_wstring(GetLastError()) + L")");
    return 1;
  }
  Out(L"copied=" + std::to_wstring(bytes));
  return 0;
}

}  // namespace

int UDiskTools(const std::string& command, const std::vector<std::string>& args) {
  if (command == "extract") return Extract(args);
  if (command == "copy") return Copy(args);
  return -1;
}

}  // namespace qxdev
