// qx-sample-tool: a tool of the maker's tool list, as it behaves once started in a machine. What
// it is comes from a manifest in its own file, before the code signature if any: "QXTOOL", the
// JSON's length (4 bytes, little-endian), then JSON {"role": "installer"|"program", "name",
// "config", "sleep_ms"}.
// An installer not started from "C:\Program Files\<name>\" waits sleep_ms on the machine's clock,
// copies itself there as "<name>.exe" and writes "DisplayIcon" and "DisplayName" under
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<config>; every other run only starts.
// Each run appends {"tool":"qx-sample-tool","name":...,"action":"installed"|"started"} to the
// machine's out/tools.jsonl. Exit 0; 1 when installing fails, 2 without a usable manifest.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "qx/machine.h"
#include "qx/process.h"
#include "qx/utf8.h"

namespace {

const char kToolMagic[] = "QXTOOL";
const char kSignMagic[] = "QXSIGN01";
const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

struct Manifest {
  bool installer = false;
  std::string name;
  std::string config;
  uint32_t sleepMs = 0;
};

uint64_t LittleEndian(std::string_view bytes, size_t at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The file's bytes without its signature trailer (the signature's length, 8 bytes, and the magic).
std::string_view Unsigned(const std::string& data) {
  if (data.size() < 16 || data.compare(data.size() - 8, 8, kSignMagic) != 0) return data;
  uint64_t length = LittleEndian(data, data.size() - 16, 8);
  if (length > data.size() - 16) return data;
  return std::string_view(data).substr(0, data.size() - 16 - length);
}

// A plain name: it names one folder under Program Files and one key under Uninstall.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:*?\"<>|") == std::string::npos;
}

bool Parse(std::string_view json, Manifest* m) {
  auto doc = qx::machine::Json::parse(json, nullptr, false);
  if (!doc.is_object() || !doc.value("role", qx::machine::Json()).is_string() ||
      !doc.value("name", qx::machine::Json()).is_string())
    return false;
  const std::string role = doc["role"];
  if (role != "installer" && role != "program") return false;
  m->installer = role == "installer";
  m->name = doc["name"];
  if (doc.value("config", qx::machine::Json()).is_string()) m->config = doc["config"];
  if (doc.value("sleep_ms", qx::machine::Json()).is_number_unsigned()) m->sleepMs = doc["sleep_ms"];
  return PlainName(m->name) && (!m->installer || PlainName(m->config));
}

// The manifest ends where the signed bytes end; the last "QXTOOL" whose length fits is it.
bool ReadManifest(Manifest* m) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  const std::string_view bytes = Unsigned(data);
  const size_t head = sizeof kToolMagic - 1 + 4;
  for (size_t at = bytes.rfind(kToolMagic); at != std::string_view::npos && at > 0;
       at = bytes.rfind(kToolMagic, at - 1)) {
    if (bytes.size() - at < head) continue;
    const uint64_t length = LittleEndian(bytes, at + head - 4, 4);
    if (at + head + length == bytes.size()) return Parse(bytes.substr(at + head), m);
  }
  return false;
}

std::wstring Folded(std::wstring path) {
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
  return path;
}

// The Windows path the machine started this file as: the command line's program name, made full.
// (The module name shows every program in the program folder; a tool must know where it lies.)
std::wstring OwnPath() {
  std::vector<std::wstring> args = qx::process::SplitCommandLine(GetCommandLineW());
  if (args.empty()) return L"";
  wchar_t full[MAX_PATH * 4] = {};
  DWORD n = GetFullPathNameW(args[0].c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
  return n && n < std::size(full) ? std::wstring(full, n) : std::wstring();
}

void Record(const Manifest& m, const char* action) {
  qx::machine::RecordOut("tools.jsonl", {{"tool", "qx-sample-tool"}, {"name", m.name}, {"action", action}});
}

bool SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
}

bool Register(const Manifest& m, const std::wstring& program) {
  const std::wstring path = kUninstall + qx::utf8::Decode(m.config);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const bool written = SetText(key, L"DisplayIcon", program) && SetText(key, L"DisplayName", qx::utf8::Decode(m.name));
  RegCloseKey(key);
  return written;
}

int Install(const Manifest& m, const std::wstring& self, const std::wstring& folder) {
  Sleep(m.sleepMs);
  const std::wstring program = folder + L"\\" + qx::utf8::Decode(m.name) + L".exe";
  if ((!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) ||
      !CopyFileW(self.c_str(), program.c_str(), FALSE) || !Register(m, program)) {
    std::fprintf(stderr, "qx-sample-tool: installing %s as %s failed (error %u)\n", qx::utf8::Encode(self).c_str(),
                 qx::utf8::Encode(program).c_str(), GetLastError());
    return 1;
  }
  Record(m, "installed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A tool's own command line is what its installer or program takes; only help is ours.
  if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::printf(
        "usage: qx-sample-tool   (as signed and served by the maker's server, with its manifest)\n"
        "A tool of the maker's tool list: an installer started outside \"C:\\Program Files\\<name>\\\" copies\n"
        "itself there and writes its uninstall key; every other run only starts. Each run is a line in the\n"
        "machine's out/tools.jsonl. Exit 0; 1 when installing fails, 2 without a usable manifest (the\n"
        "build's own file carries none: maker-server/make-data.sh makes the served ones).\n");
    return 0;
  }
  Manifest m;
  if (!ReadManifest(&m)) {
    std::fprintf(stderr, "qx-sample-tool: this file carries no tool manifest\n");
    return 2;
  }
  const std::wstring self = OwnPath();
  const std::wstring folder = L"C:\\Program Files\\" + qx::utf8::Decode(m.name);
  if (m.installer && Folded(self).rfind(Folded(folder + L"\\"), 0) != 0) return Install(m, self, folder);
  Record(m, "started");
  return 0;
}
