// Child processes of the layer: command lines, program resolution and what a layer parent
// passes to its child.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qx::process {

// Splits a command line into argv by the Microsoft C runtime's rules: argv[0] ends at the
// first blank or tab outside quotes (quotes toggle and are dropped, backslashes are literal);
// later arguments follow the backslash-and-quote rules, "" inside quotes being a quote.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

// What follows argv[0] in a command line, as written (leading blanks dropped).
std::wstring ArgumentsText(std::wstring_view line);

// Finds the program a command names: a Windows path through the machine's drives, a bare
// name in the program folder, then C:\Windows\System32 (never the host PATH); without an
// extension name + ".exe" first, then the name as given. Answers 0 and the host path, or
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (a folder) or
// ERROR_BAD_EXE_FORMAT (neither ELF nor "#!").
uint32_t ResolveProgram(std::wstring_view name, std::string* hostPath);

// Host folder of a Windows folder path (empty: the current directory); 0, ERROR_DIRECTORY when
// it is no folder, or the resolver's error.
uint32_t ResolveFolder(std::wstring_view path, std::string* hostPath);

// A command line of a NUL-separated argument list (as /proc/PID/cmdline holds it), each argument
// quoted by the C runtime's rules where it needs it.
std::wstring JoinArguments(const std::string& raw);

// The Windows environment a layer parent gave this process ("NAME=value" each), if any.
const std::optional<std::vector<std::wstring>>& InheritedEnvironment();

// Tokens by their TokenElevationType: an unsplit token of a user outside Administrators, the full
// and the limited half of an administrator's pair.
enum TokenKind { kTokenDefault = 1, kTokenFull = 2, kTokenLimited = 3 };

// The token the process started with: the one its layer parent carried, else the machine user's
// (user.admin and user.elevated, read at each call).
TokenKind ProcessTokenType();
// The process token's enabled privileges by LUID low part: one set per process, shared by every
// handle on that token (advapi32 changes it, kernel32's privileged calls read it). It starts with
// SeChangeNotifyPrivilege, as every token does.
struct Privileges {
  std::mutex mutex;
  std::set<uint32_t> enabled;  // mutex
};
std::shared_ptr<Privileges> ProcessPrivileges();
// Whether the process token is a full one with that privilege enabled (the privileges only an
// elevated token holds).
bool ElevatedPrivilegeEnabled(uint32_t luid);
// The calling thread's token: the one it impersonates, else the process's.
TokenKind EffectiveTokenType();
// Impersonation on the calling thread; nullopt reverts to the process's token.
void SetThreadTokenType(std::optional<TokenKind> type);
// Only a full token is elevated.
inline bool Elevated() { return EffectiveTokenType() == kTokenFull; }

// While it lives, CreateProcessW on this thread starts its children with this token instead of
// the process's own.
class ChildTokenScope {
 public:
  explicit ChildTokenScope(TokenKind type);
  ~ChildTokenScope();
  ChildTokenScope(const ChildTokenScope&) = delete;
  ChildTokenScope& operator=(const ChildTokenScope&) = delete;

 private:
  std::optional<TokenKind> previous_;
};
// The token CreateProcessW gives a child started on this thread now.
TokenKind ChildTokenType();

// Names of what a layer parent passes in the child's Linux environment.
inline constexpr const char* kTokenVar = "QX_TOKEN";
inline constexpr const char* kExitFdVar = "QX_EXIT_FD";
inline constexpr const char* kCommandLineVar = "QX_CMDLINE";
inline constexpr const char* kWindowsEnvVar = "QX_WINENV";
// Kept for the child's children too: a program started from the machine's program folder still
// shows the build's files there.
inline constexpr const char* kBuildFolderVar = "QX_BUILD_FOLDER";

// Ends this process at once: the 32-bit code to a layer parent's QX_EXIT_FD pipe, then
// _exit(code & 0xFF). With `flushStreams` the C streams are flushed first (ExitProcess); without,
// nothing of the process runs any more (TerminateProcess on itself).
[[noreturn]] void EndThisProcess(uint32_t code, bool flushStreams);

}  // namespace qx::process
