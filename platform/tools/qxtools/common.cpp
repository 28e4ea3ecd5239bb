// Shared pieces of the tool stand-ins.
#include "common.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwctype>

#include "qx/files.h"
#include "qx/machine.h"
#include "qx/process.h"
#include "qx/utf8.h"

extern char** environ;

namespace qxtools {

// Set by main from a "chunk" fault rule.
size_t g_chunk = 0;
unsigned g_chunkMs = 0;

void Raw(const std::string& bytes) {
  static bool first = true;  // pieces are spaced across writes, not only within one
  size_t done = 0;
  while (done < bytes.size()) {
    size_t piece = bytes.size() - done;
    if (g_chunk && piece > g_chunk) piece = g_chunk;
    if (g_chunk && !first && g_chunkMs) usleep(g_chunkMs * 1000u);
    first = false;
    size_t sent = 0;
    while (sent < piece) {
      ssize_t n = ::write(1, bytes.data() + done + sent, piece - sent);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
    done += piece;
  }
}

void Print(const std::wstring& text) {
  if (text.empty()) return;
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  Raw(bytes);
}

void Line(const std::wstring& text) { Print(text + L"\r\n"); }

std::wstring SystemText(uint32_t code) {
  wchar_t buffer[512] = {};
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer, 512,
                           nullptr);
  std::wstring text(buffer, n);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  if (text.empty()) text = L"Error " + std::to_wstring(code) + L".";
  return text;
}

bool Elevated() { return qx::process::Elevated(); }

bool IsWindowsAbsolute(const std::wstring& path) {
  if (path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'))
    return true;
  return path.rfind(L"\\\\", 0) == 0;
}

uint32_t HostPath(const std::wstring& windowsPath, std::string* host, bool writes) {
  std::wstring full;
  if (uint32_t e = qx::files::FullPath(windowsPath, &full)) return e;
  std::wstring tail;
  std::wstring head = full;
  for (;;) {
    qx::files::Target t;
    uint32_t e = qx::files::Resolve(head, &t);
    using qx::files::Keep;
    if (e == 0 && writes)
      e = qx::files::MakeOwn(&t, !t.exists ? Keep::kName : S_ISDIR(t.target.st_mode) ? Keep::kEmpty : Keep::kData);
    if (e == 0) {
      *host = t.host;
      if (!tail.empty()) {
        if (!host->empty() && host->back() != '/') host->push_back('/');
        *host += qx::files::ToHost(tail);
      }
      return 0;
    }
    if (e != ERROR_PATH_NOT_FOUND) return e;
    while (!head.empty() && (head.back() == L'\\')) head.pop_back();
    size_t cut = head.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut < 2) return e;
    std::wstring last = head.substr(cut + 1);
    for (auto& c : last)
      if (c == L'\\') c = L'/';
    tail = tail.empty() ? last : last + L"/" + tail;
    head.resize(cut + 1);
  }
}

int RunHost(const std::string& program, const std::vector<std::string>& args, const std::string& input,
            const std::function<void(const std::string&)>& output) {
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  if (pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> store;
  store.push_back(program);
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(in[0]);
  if (rc != 0) {
    close(out[0]);
    close(in[1]);
    return -1;
  }
  size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  } else {
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    int count = in[1] >= 0 ? 2 : 1;
    if (poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN) written = input.size();
      if (written >= input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      output(std::string(buffer, static_cast<size_t>(n)));
    }
  }
  close(out[0]);
  if (in[1] >= 0) close(in[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

bool Same(const std::wstring& a, const std::wstring& b) { return Lower(a) == Lower(b); }

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::string Narrow(const std::wstring& text) { return qx::utf8::Encode(text); }
std::wstring Wide(const std::string& text) { return qx::utf8::Decode(text); }

}  // namespace qxtools
