// The next start of a machine: its boot manager reads the system store, takes the one-time boot
// sequence (which it clears) or the default entry, and loads what the entry names.
#include "boot.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

#include "qx/bcd.h"
#include "qx/hostfile.h"
#include "qx/hostlock.h"
#include "qx/machine.h"
#include "qx/utf8.h"

namespace qxmachine {
namespace {

using Json = qx::bcd::Json;

struct Entry {
  std::string id;
  const Json* elements = nullptr;
};

std::string Text(const Json& elements, const char* name) {
  auto it = elements.find(name);
  return it != elements.end() && it->is_string() ? it->get<std::string>() : "";
}

// The entry the boot manager starts; a boot sequence is taken off the manager for good.
std::optional<std::string> ChooseEntry(Json* doc, bool* consumed) {
  Json& manager = (*doc)["objects"][qx::bcd::kBootmgrId]["elements"];
  auto sequence = manager.find("bootsequence");
  if (sequence != manager.end() && sequence->is_array() && !sequence->empty() && (*sequence)[0].is_string()) {
    std::string id = (*sequence)[0].get<std::string>();
    manager.erase("bootsequence");
    *consumed = true;
    return id;
  }
  std::string id = Text(manager, "default");
  if (id.empty()) return std::nullopt;
  return id;
}

// "[C:]\path" (a ramdisk's image) or "partition=C:" and a path: the Windows path, or empty.
std::wstring WindowsPath(const std::string& device, const std::string& path) {
  std::string letter;
  std::string rest = path;
  if (device.size() >= 4 && device[0] == '[' && device[2] == ':' && device[3] == ']') {
    letter = device.substr(1, 2);
    rest = device.substr(4) + path;
  } else if (device.rfind("partition=", 0) == 0 && device.size() == 12 && device[11] == ':') {
    letter = device.substr(10, 2);
  }
  if (letter.empty() || rest.empty() || rest[0] != '\\') return L"";
  return qx::utf8::Decode(letter + rest);
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A file the entry needs as the boot manager names it, empty when it is there.
std::string Missing(const std::string& device, const std::string& path) {
  std::wstring windows = WindowsPath(device, path);
  if (windows.empty()) return device + path;
  return IsFile(windows) ? "" : qx::utf8::Encode(windows);
}

// The files a ramdisk loader needs: its image (device and osdevice) and the device options'
// ramdisk file. The first that cannot be found; empty when all are there.
std::string MissingRamdiskFile(const Json& objects, const Json& elements) {
  for (const char* name : {"device", "osdevice"}) {
    std::string value = Text(elements, name);
    if (value.rfind("ramdisk=", 0) != 0) continue;
    std::string image = value.substr(8), options;
    if (size_t comma = image.find(','); comma != std::string::npos) {
      options = Lower(image.substr(comma + 1));
      image.resize(comma);
    }
    if (std::string m = Missing(image, ""); !m.empty()) return m;
    auto device = objects.find(options);
    if (device == objects.end() || !device->is_object()) return options.empty() ? value : options;
    const Json& deviceElements = (*device)["elements"];
    std::string m = Missing(Text(deviceElements, "ramdisksdidevice"), Text(deviceElements, "ramdisksdipath"));
    if (!m.empty()) return m;
  }
  return "";
}

}  // namespace

int NextStart(std::string* error) {
  qx::HostLock lock(qx::MachineLockPath("bcd.lock"));
  const std::string host = qx::machine::HostPath(qx::bcd::kSystemStore);
  std::string text;
  if (!qx::hostfile::Read(host, &text)) {
    *error = "the machine has no boot store: " + host;
    return 1;
  }
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("objects") || !doc["objects"].is_object() ||
      !doc["objects"].contains(qx::bcd::kBootmgrId)) {
    *error = "the boot store " + host + " holds no boot manager";
    return 1;
  }
  bool consumed = false;
  std::optional<std::string> id = ChooseEntry(&doc, &consumed);
  if (consumed && !qx::hostfile::WriteAtomic(host, doc.dump(2) + "\n", 0644, error)) return 1;
  const Json& objects = doc["objects"];
  if (!id || !objects.contains(*id)) {
    std::printf("boot failed: %s missing\n", id ? id->c_str() : "the default entry");
    return 1;
  }
  const Json& elements = objects[*id]["elements"];
  const std::string shown = *id == doc.value("current", "") ? "{current}" : *id;
  std::printf("boot %s %s\n", shown.c_str(), Text(elements, "description").c_str());
  std::string missing = MissingRamdiskFile(objects, elements);
  if (!missing.empty()) {
    std::printf("boot failed: %s missing\n", missing.c_str());
    return 1;
  }
  return 0;
}

}  // namespace qxmachine
