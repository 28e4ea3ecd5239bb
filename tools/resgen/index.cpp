#include "index.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace resgen {

namespace {

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

bool ReadIndex(const fs::path& index, std::vector<Entry>* entries, std::string* why) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_file(index.c_str());
  if (!parsed) return *why = index.string() + ": " + parsed.description(), false;
  pugi::xml_node root = doc.child("resource");
  if (!root) return *why = index.string() + ": no <resource> element", false;
  fs::path base = fs::absolute(index).parent_path();
  std::set<std::string> seen;
  for (pugi::xml_node type : root.children()) {
    if (type.type() != pugi::node_element) continue;
    std::string typeName = type.name();
    if (typeName.empty() || typeName.find(':') != std::string::npos)
      return *why = "bad resource type \"" + typeName + "\"", false;
    for (pugi::xml_node file : type.children()) {
      if (file.type() != pugi::node_element) continue;
      if (std::string(file.name()) != "file") return *why = "<" + std::string(file.name()) + "> in " + typeName, false;
      std::string name = file.attribute("name").value(), path = file.attribute("path").value();
      if (name.empty() || path.empty()) return *why = typeName + ": <file> needs name and path", false;
      if (!seen.insert(Upper(typeName) + ":" + Upper(name)).second)
        return *why = "duplicate resource " + typeName + ":" + name, false;
      fs::path full = base / path;
      std::error_code ec;
      if (!fs::is_regular_file(full, ec))
        return *why = "missing file " + full.string() + " for " + typeName + ":" + name, false;
      entries->push_back({typeName, name, fs::absolute(full)});
    }
  }
  return true;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

std::string DepRule(const std::string& target, const std::vector<fs::path>& files) {
  std::ostringstream dep;
  dep << target << ":";
  for (const fs::path& f : files) {
    std::string escaped;
    for (char c : f.string()) {
      if (c == ' ') escaped += '\\';
      escaped += c;
    }
    dep << " \\\n  " << escaped;
  }
  dep << "\n";
  return dep.str();
}

}  // namespace resgen
