// Fault injection: rules from machine.json "faults" and from tests, one typed list per kind.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qx::faults {

// {"call": NAME, "nth": N, "error": CODE, "delay_ms": T}: fails the nth call after the rule came
// into force (machine rules: after the machine was loaded); without "nth" every call. With
// "delay_ms" the call first waits T ms on the process clock, and fails only when "error" is given.
struct CallRule {
  std::string call;
  std::optional<uint64_t> nth;
  std::optional<uint32_t> error = 31;  // ERROR_GEN_FAILURE; none: the call only waits
  uint32_t delayMs = 0;
};

// {"path": PATTERN, "write_fails_after": N | "read_error_at": OFFSET, "error": CODE}.
struct FileRule {
  std::string path;
  std::optional<uint64_t> writeFailsAfter, readErrorAt;
  std::optional<uint32_t> error;  // the file layer's own default when absent
};

// {"disk": N, "write_error" | "read_error" | "short_write": LBA, "error": CODE, "times": T, "after": K}
// (K: the first K matching transfers pass before the rule applies),
// {"disk": N, "open_busy": K}, {"disk": N, "hang_on_open": true, "times": T},
// {"volume": GUID, "extents": E, "times": T},
// {"disk": N, "holder_at": LBA, "pid": P, "process": NAME, "times": T} (the first write over the LBA
// lists that process as a holder of the volume there),
// {"disk": N, "unplug_at": LBA} (the first transfer over the LBA pulls the disk out, moving nothing),
// {"disk": N, "unplug_on": GLOB} (the first write to a file of the disk whose path on its volume,
// \folder\name, matches the caseless pattern pulls the disk out, writing nothing),
// {"disk": N, "partition": M, "free": BYTES} (the volume holds at most BYTES of data: it reports
// BYTES less what its files take, and a file that would grow past that fails with 112).
struct DiskRule {
  enum class Kind {
    WriteError,
    ReadError,
    ShortWrite,
    OpenBusy,
    HangOnOpen,
    Extents,
    HolderAt,
    UnplugAt,
    UnplugOn,
    Free
  };
  Kind kind = Kind::ReadError;
  std::optional<uint32_t> disk;  // a disk rule
  std::string volume;            // a volume rule
  uint64_t value = 0;            // the LBA, the busy count or the extents; 0 for a hang
  std::optional<uint32_t> error;
  std::optional<uint64_t> times;
  uint64_t after = 0;  // matching transfers let through before the rule applies
  uint32_t pid = 0;    // the holder a holder_at rule lists
  std::string process;
  std::string pattern;     // an unplug_on rule's path pattern
  uint32_t partition = 0;  // a free rule's partition
  std::string id;          // the rule as written: what its firings are counted under
};

// {"tool": NAME, "args": REGEX, "exit": N, "output": TEXT, "hang": true, "nostart": true,
//  "error": CODE, "chunk": BYTES, "chunk_ms": MS, "times": N}.
struct ToolRule {
  std::string tool;  // as ToolName gives it
  std::optional<std::string> args;
  std::optional<uint32_t> exit;
  std::optional<std::string> output;
  bool hang = false, nostart = false;
  uint32_t error = 2;  // ERROR_FILE_NOT_FOUND, what a program that does not start gives
  size_t chunk = 0;
  uint32_t chunkMs = 0;
  std::optional<uint64_t> times;
  std::string id;  // the rule as written: what its runs are counted under, across processes
};

// {"format": "FAT" | "NTFS" | "*", "command": N, "text": T, "times": K}: the format library calls
// back N (14 with T, 11 with FALSE) instead of formatting, K times per process ("FAT" covers FAT32).
struct FormatRule {
  std::string format;
  uint32_t command = 0;
  std::string text;
  std::optional<uint64_t> times;
};

// {"vds": "unavailable", "times": T}, {"vds": "lost", "disk": N}, {"vds": "delete_error", "disk": N,
// "offset": O, "error": HRESULT, "times": T}: the disk service cannot be made, does not list a disk
// until it rescans, or fails one deletion.
struct VdsRule {
  enum class Kind { Unavailable, Lost, DeleteError };
  Kind kind = Kind::Unavailable;
  std::optional<uint32_t> disk;
  uint64_t offset = 0;
  uint32_t error = 0x80004005;  // E_FAIL
  std::optional<uint64_t> times;
  std::string id;
};

// {"companion": NAME, "greeting": TEXT, "greeting_parts": N, "exit_after_ms": T, "hang": true}: how
// a companion program of the product misbehaves (WvSetupLoading.exe: the greeting it writes instead
// of "hello", in N writes; it leaves by itself after T ms; it does not leave on "exit:").
struct CompanionRule {
  std::string companion;
  std::optional<std::string> greeting;
  uint32_t greetingParts = 1;
  std::optional<uint64_t> exitAfterMs;
  bool hang = false;
};

struct RuleSet {
  std::vector<CallRule> calls;
  std::vector<FileRule> files;
  std::vector<DiskRule> disks;
  std::vector<ToolRule> tools;
  std::vector<FormatRule> formats;
  std::vector<VdsRule> vds;
  std::vector<CompanionRule> companions;
  std::vector<nlohmann::ordered_json> raw;  // every rule as written, in order
};

// Checks one rule; a rule of no known kind passes.
bool Validate(const nlohmann::ordered_json& rule, std::string* error);
// Adds a checked rule to the list of its kind (and to raw).
void Parse(const nlohmann::ordered_json& rule, RuleSet* into);

// Adds a rule for this process, e.g. {"call": "WideCharToMultiByte", "nth": 2, "error": 8}.
void Add(const nlohmann::json& rule);
// Drops the rules added with Add and restarts the counts of the machine's rules.
void Clear();

// Counts one call of a layer function; waits as the call rules that match it say (the longest
// delay), then the error code when one of them fails it.
std::optional<uint32_t> Hit(const char* call);
// How Hit waits: the layer's clock sets it (the machine core sits below the clock).
void SetDelayClock(void (*sleepMs)(uint32_t ms));

// The rules in force (machine rules first), by kind.
std::vector<FileRule> FileRules();
std::vector<FormatRule> FormatRules();
std::vector<DiskRule> DiskRules();
std::vector<ToolRule> ToolRules();
std::vector<VdsRule> VdsRules();
std::vector<CompanionRule> CompanionRules();
// Every rule in force as written, for readers not yet on the typed lists.
std::vector<nlohmann::json> Rules();

}  // namespace qx::faults
