// The machine's saved Wi-Fi profiles.
#include "qx/wlan.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <pugixml.hpp>

#include "qx/hostfile.h"

namespace fs = std::filesystem;

namespace qx::wlan {
namespace {

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string Text(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

}  // namespace

std::string SafeName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == ' ' || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "%" + Hex(std::string(1, static_cast<char>(c)));
    }
  }
  if (out.empty() || out == "." || out == "..") {
    std::string dots;
    for (char c : out) dots += c == '.' ? "%2E" : std::string(1, c);
    out = dots.empty() ? "%00" : dots;
  }
  return out;
}

std::string MakeProfile(const std::string& name, const std::string& key) {
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  auto p = doc.append_child("WLANProfile");
  p.append_attribute("xmlns") = "http://www.microsoft.com/networking/WLAN/profile/v1";
  p.append_child("name").text() = name.c_str();
  auto ssid = p.append_child("SSIDConfig").append_child("SSID");
  ssid.append_child("hex").text() = Hex(name).c_str();
  ssid.append_child("name").text() = name.c_str();
  p.append_child("connectionType").text() = "ESS";
  p.append_child("connectionMode").text() = "auto";
  auto security = p.append_child("MSM").append_child("security");
  auto auth = security.append_child("authEncryption");
  auth.append_child("authentication").text() = "WPA2PSK";
  auth.append_child("encryption").text() = "AES";
  auth.append_child("useOneX").text() = "false";
  auto shared = security.append_child("sharedKey");
  shared.append_child("keyType").text() = "passPhrase";
  shared.append_child("protected").text() = "false";
  shared.append_child("keyMaterial").text() = key.c_str();
  return Text(doc);
}

bool ProfileName(const std::string& xml, std::string* name) {
  pugi::xml_document doc;
  if (!doc.load_string(xml.c_str())) return false;
  auto n = doc.child("WLANProfile").child("name");
  if (!n || std::string(n.text().get()).empty()) return false;
  *name = n.text().get();
  return true;
}

std::string ProtectKey(const std::string& xml) {
  pugi::xml_document doc;
  if (!doc.load_string(xml.c_str())) return xml;
  auto shared = doc.child("WLANProfile").child("MSM").child("security").child("sharedKey");
  if (!shared) return xml;
  shared.child("protected").text() = "true";
  // Windows puts a DPAPI blob here; what matters is that the key is not in it.
  shared.child("keyMaterial").text() = "01000000D08C9DDF0115D1118C7A00C04FC297EB010000000000000000000000";
  return Text(doc);
}

bool WritePrivate(const std::string& path, const std::string& data) {
  std::string error;
  return qx::hostfile::WriteAtomic(path, data, 0600, &error);
}

bool Save(const std::string& root, const std::string& name, const std::string& xml) {
  std::error_code ec;
  fs::create_directories(root + "/wlan", ec);
  return WritePrivate(root + "/wlan/" + SafeName(name) + ".xml", xml);
}

std::vector<std::pair<std::string, std::string>> Load(const std::string& root) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root + "/wlan", ec)) {
    if (entry.path().extension() != ".xml") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string name;
    if (ProfileName(ss.str(), &name)) out.emplace_back(name, ss.str());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool Clear(const std::string& root) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root + "/wlan", ec)) fs::remove(entry.path(), ec);
  return !ec;
}

}  // namespace qx::wlan
