// The simulated Windows machine: a folder named by QX_MACHINE with machine.json, drives/,
// disks/, registry.db, bcd/, efivars/, wlan/, pipes/ and out/.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "qx/description.h"

namespace qx::machine {

using Json = nlohmann::ordered_json;

// The machine as loaded: its description in types (snap->user.elevated, snap->drives.at('C')).
struct Snapshot : Description {
  std::string root;  // host folder of the machine, no trailing slash
  // machine.json with defaults filled in and live values added, for dumps and the readers not yet
  // on the types (the file layer's volumes and file rules).
  Json desc;
  // The code pages in force: the description's unless SetProcessCodePages says otherwise.
  unsigned acp = 0;
  unsigned oemcp = 0;
};

// The machine this process runs on, loaded on first use: QX_MACHINE, or the default machine in
// ${XDG_DATA_HOME:-$HOME/.local/share}/qxrenewsystem/machine (made when missing). A named folder
// without machine.json ends the process with a message on stderr.
std::shared_ptr<const Snapshot> Current();
std::string Root();
// Host path of a file inside the machine folder ("out/messageboxes.jsonl").
std::string HostPath(const std::string& relative);

// Switches the process to another machine folder (tests), or re-reads the current one.
void Switch(const std::string& root);
void Reload();
// Called after every switch or reload, for families that cache machine facts.
void OnReload(std::function<void()> callback);

// Test only: this process's code pages, whatever the machine says (0 keeps the machine's).
void SetProcessCodePages(unsigned acp, unsigned oemcp);
unsigned Acp();
unsigned Oemcp();

// The default description, in key order: what a fresh machine.json holds.
Json Defaults();
// A description read into types under the rules that check `qxmachine set`: a value they refuse
// keeps its default, with one line on stderr. Keys absent from `desc` read as their defaults.
Description Parse(const Json& desc);
// Makes a machine in dir, or completes one: missing keys and folders are added, values kept.
// A non-empty folder without machine.json is refused. false with a message on failure.
bool Init(const std::string& dir, std::optional<unsigned> acp, std::optional<unsigned> oemcp, std::string* error);
// Sets (or, for a null value, removes) a dotted key, validated, under a lock, atomically.
// false with a message when the key, type or value is refused; the file is then unchanged.
bool SetKey(const std::string& dir, const std::string& key, const Json& value, std::string* error);
// Checks one value against the description's rules.
bool ValidateKey(const std::string& key, const Json& value, std::string* error);
// Code pages the layer converts (for validation).
bool IsSupportedCodePage(unsigned cp);

// Appends text to out/<name> of the current machine (what the machine cannot show), in one write.
void AppendOut(const std::string& name, const std::string& text);
// Appends one JSON line to out/<name> of the current machine.
void RecordOut(const std::string& name, const Json& line);

}  // namespace qx::machine
