// Debugger output: the machine's out/debug.log and the layer's listeners.
#include "qx/debugout.h"

#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "qx/machine.h"
#include "qx/utf8.h"

namespace qx::debugout {
namespace {

struct Listeners {
  std::mutex mutex;
  int next = 1;
  std::map<int, Listener> all;
};

Listeners& TheListeners() {
  static Listeners* listeners = new Listeners;
  return *listeners;
}

}  // namespace

int Listen(Listener listener) {
  Listeners& l = TheListeners();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.all[l.next] = std::move(listener);
  return l.next++;
}

void Unlisten(int id) {
  Listeners& l = TheListeners();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.all.erase(id);
}

}  // namespace qx::debugout

void OutputDebugStringW(LPCWSTR lpOutputString) {
  if (!lpOutputString) return;
  DWORD saved = GetLastError();
  std::wstring text = lpOutputString;
  std::string bytes = qx::utf8::Encode(text);
  std::string dir = qx::machine::HostPath("out");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  int fd = ::open((dir + "/debug.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    (void)n;
    ::close(fd);
  }
  auto& l = qx::debugout::TheListeners();
  std::lock_guard<std::mutex> lock(l.mutex);
  for (auto& [id, listener] : l.all) listener(text);
  SetLastError(saved);
}

void OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  DWORD saved = GetLastError();
  int n = MultiByteToWideChar(CP_ACP, 0, lpOutputString, -1, nullptr, 0);
  std::wstring text(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, lpOutputString, -1, text.data(), n);
  SetLastError(saved);
  OutputDebugStringW(text.c_str());
}
