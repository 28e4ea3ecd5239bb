// The boot manager's entries as the system's boot configuration tool reports them, and their
// deletion. Each function runs bcdedit.exe from the system drive's Windows folder as a child
// and waits for it.
#pragma once
#include <string>
#include <vector>

struct BcdMenuItem {
  std::string id;           // in braces, as the tool prints it: "{current}" or a GUID
  std::string description;  // as the tool prints it, in the ANSI code page
  bool inUse = false;       // the running system's entry
};

// The identifiers of the display order, in order; empty when the tool cannot be started.
std::vector<std::string> GetBcdDisplayOrder();
// One entry's description; empty when the tool printed none.
std::string GetBcdDescription(const std::string& id);
// Neither the output nor the exit code is looked at: the refreshed list shows the result.
void DeleteBcdEntry(const std::string& id);
