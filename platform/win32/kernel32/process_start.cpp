// What a layer parent passes its child, taken (and dropped from the environment) at start.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include <nlohmann/json.hpp>

#include "qx/machine.h"
#include "qx/process.h"
#include "qx/utf8.h"

namespace {

int g_exitFd = -1;
std::optional<qx::process::TokenKind> g_startToken;
thread_local std::optional<qx::process::TokenKind> t_impersonated;
thread_local std::optional<qx::process::TokenKind> t_childToken;
std::optional<std::wstring> g_commandLine;
std::optional<std::vector<std::wstring>> g_environment;

__attribute__((constructor)) void TakeParentSettings() {
  using namespace qx::process;
  if (const char* v = std::getenv(kExitFdVar)) {
    int fd = std::atoi(v);
    if (fd > 2 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) g_exitFd = fd;
    unsetenv(kExitFdVar);
  }
  if (const char* v = std::getenv(kTokenVar)) {
    int type = std::atoi(v);
    if (type >= kTokenDefault && type <= kTokenLimited) g_startToken = static_cast<TokenKind>(type);
    unsetenv(kTokenVar);
  }
  if (const char* v = std::getenv(kCommandLineVar)) {
    g_commandLine = qx::utf8::Decode(v);
    unsetenv(kCommandLineVar);
  }
  if (const char* v = std::getenv(kWindowsEnvVar)) {
    auto j = nlohmann::json::parse(v, nullptr, false);
    if (j.is_array()) {
      g_environment.emplace();
      for (const auto& e : j)
        if (e.is_string()) g_environment->push_back(qx::utf8::Decode(e.get<std::string>()));
    }
    unsetenv(kWindowsEnvVar);
  }
}

// Quoting for a command line the process was not given (started from a Linux shell).
std::wstring Quote(const std::wstring& arg, bool first) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  if (first) return L"\"" + arg + L"\"";
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

const std::optional<std::vector<std::wstring>>& qx::process::InheritedEnvironment() { return g_environment; }

qx::process::TokenKind qx::process::ProcessTokenType() {
  if (g_startToken) return *g_startToken;
  const auto& user = qx::machine::Current()->user;
  if (!user.admin) return kTokenDefault;
  return user.elevated ? kTokenFull : kTokenLimited;
}

std::shared_ptr<qx::process::Privileges> qx::process::ProcessPrivileges() {
  static const std::shared_ptr<Privileges> process = [] {
    auto p = std::make_shared<Privileges>();
    p->enabled.insert(23);  // SeChangeNotifyPrivilege
    return p;
  }();
  return process;
}

bool qx::process::ElevatedPrivilegeEnabled(uint32_t luid) {
  if (ProcessTokenType() != kTokenFull) return false;
  auto privileges = ProcessPrivileges();
  std::lock_guard<std::mutex> lock(privileges->mutex);
  return privileges->enabled.count(luid) != 0;
}

qx::process::TokenKind qx::process::EffectiveTokenType() {
  return t_impersonated ? *t_impersonated : ProcessTokenType();
}

void qx::process::SetThreadTokenType(std::optional<TokenKind> type) { t_impersonated = type; }

qx::process::ChildTokenScope::ChildTokenScope(TokenKind type) : previous_(t_childToken) { t_childToken = type; }

qx::process::ChildTokenScope::~ChildTokenScope() { t_childToken = previous_; }

// A child started without a token of its own runs as its parent.
qx::process::TokenKind qx::process::ChildTokenType() { return t_childToken ? *t_childToken : ProcessTokenType(); }

std::wstring qx::process::JoinArguments(const std::string& raw) {
  std::wstring line;
  size_t start = 0;
  bool first = true;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    if (!first) line += L' ';
    line += Quote(qx::utf8::Decode(raw.substr(start, end - start)), first);
    first = false;
    start = end + 1;
  }
  return line;
}

LPWSTR GetCommandLineW() {
  static std::wstring line;
  static std::once_flag once;
  std::call_once(once, [] {
    if (g_commandLine) {
      line = *g_commandLine;
      return;
    }
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    line =
        qx::process::JoinArguments(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  });
  return line.data();
}

void qx::process::EndThisProcess(uint32_t code, bool flushStreams) {
  if (g_exitFd >= 0) {
    unsigned char bytes[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                              static_cast<unsigned char>(code >> 16), static_cast<unsigned char>(code >> 24)};
    ssize_t n = write(g_exitFd, bytes, sizeof bytes);
    (void)n;
  }
  if (flushStreams) {
    std::fflush(nullptr);
    _exit(static_cast<int>(code & 0xFF));
  }
  // At once: not even a sanitizer's exit hook (which flushes the streams) may run.
  syscall(SYS_exit_group, static_cast<int>(code & 0xFF));
  _exit(static_cast<int>(code & 0xFF));
}

VOID ExitProcess(UINT uExitCode) { qx::process::EndThisProcess(uExitCode, true); }
