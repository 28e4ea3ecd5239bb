// The resource index as resgen reads it: every <file> of every type section, in index order.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace resgen {

struct Entry {
  std::string type, name;
  std::filesystem::path file;  // absolute
};

// False with `why` set on a bad index, a missing file or a TYPE:NAME given twice in any case.
bool ReadIndex(const std::filesystem::path& index, std::vector<Entry>* entries, std::string* why);

// Writes the whole text; false when it could not be written.
bool WriteFile(const std::string& path, const std::string& text);

// A make rule: `target` depends on every file named.
std::string DepRule(const std::string& target, const std::vector<std::filesystem::path>& files);

// The widget-name table and the resource-name tables (R.h, R.cpp): see names.cpp.
int WriteNames(const std::filesystem::path& index, const std::vector<Entry>& entries, const std::string& header,
               const std::string& source, const std::string& dep);

}  // namespace resgen
