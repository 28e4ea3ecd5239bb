// Named mutexes: each handle holds a shared flock(2) on locks/mutex/<folded name> of the
// machine, so that other processes see the name while any handle is open, and a process that
// ends (even by SIGKILL) lets go of its handles.
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "qx/faults.h"
#include "qx/fixme.h"
#include "qx/handles.h"
#include "qx/hostlock.h"
#include "qx/utf8.h"
#include "textout.h"

namespace {

using qx::text::Fail;

class NamedMutex : public qx::handles::Object {
 public:
  explicit NamedMutex(int fd) : fd_(fd) {}
  ~NamedMutex() override { close(fd_); }

 private:
  const int fd_;  // holds the shared lock
};

uint64_t Fnv1a(const std::string& text, uint64_t seed) {
  uint64_t h = seed;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// The lock file of a name: "global." or "local." and the name with bytes other than letters,
// digits, '-' and '_' as %XX; a long name as a digest. A bare name is the session's own, as
// "Local\" says. The error when Windows refuses the name.
uint32_t FoldName(const std::wstring& name, std::string* file) {
  if (name.size() > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  std::wstring rest = name;
  std::string space = "local.";
  for (const auto& [prefix, folded] : {std::pair{L"Local\\", "local."}, std::pair{L"Global\\", "global."}}) {
    if (name.rfind(prefix, 0) != 0) continue;
    rest = name.substr(std::wcslen(prefix));
    space = folded;
  }
  if (rest.find(L'\\') != std::wstring::npos) return ERROR_PATH_NOT_FOUND;
  std::string encoded;
  for (unsigned char c : qx::utf8::Encode(rest)) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    encoded += std::isalnum(c) || c == '-' || c == '_' ? std::string(1, static_cast<char>(c)) : hex;
  }
  if (encoded.size() > 200) {
    char digest[40];
    std::snprintf(digest, sizeof digest, "%016llx%016llx",
                  static_cast<unsigned long long>(Fnv1a(encoded, 0xcbf29ce484222325ULL)),
                  static_cast<unsigned long long>(Fnv1a(encoded, 0x84222325cbf29ce4ULL)));
    encoded = encoded.substr(0, 100) + "~" + digest;
  }
  *file = space + encoded;
  return 0;
}

std::string MutexFolder() {
  std::string dir = qx::MachineLockPath("mutex");
  mkdir(dir.c_str(), 0755);
  return dir;
}

// Takes the shared lock on the name's file; *existed when another handle holds it. The guard
// makes the test and the take one step across processes.
uint32_t Hold(const std::string& file, int* fd, bool* existed) {
  std::string dir = MutexFolder();
  qx::HostLock guard(dir + "/.guard");
  if (!guard.ok()) return ERROR_ACCESS_DENIED;
  *fd = open((dir + "/" + file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (*fd < 0) return ERROR_ACCESS_DENIED;
  *existed = flock(*fd, LOCK_EX | LOCK_NB) != 0;
  if (flock(*fd, LOCK_SH) == 0) return 0;
  close(*fd);
  return ERROR_ACCESS_DENIED;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName) {
  if (lpMutexAttributes) qx::Fixme("CreateMutexW", "security attributes ignored");
  if (bInitialOwner || !lpName || !*lpName) {  // only the single-instance use is built: no owner, no wait
    qx::Fixme("CreateMutexW", "unnamed or owned mutex refused");
    return Fail(ERROR_NOT_SUPPORTED, static_cast<HANDLE>(nullptr));
  }
  std::string file;
  if (uint32_t e = FoldName(lpName, &file)) return Fail(e, static_cast<HANDLE>(nullptr));
  if (auto e = qx::faults::Hit("CreateMutexW")) return Fail(*e, static_cast<HANDLE>(nullptr));
  int fd = -1;
  bool existed = false;
  if (uint32_t e = Hold(file, &fd, &existed)) return Fail(e, static_cast<HANDLE>(nullptr));
  HANDLE h = qx::handles::Insert(std::make_shared<NamedMutex>(fd));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}
