// What the maker's server offers the two roads in tests: one Windows 10 image ("win10.esd" among
// its files) in the catalogue, and the resources the roads download beside it.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "maker_server.h"
#include "md5sum.h"

namespace qx::test {

// catalogue.json: Windows 10 with one recommended image, 专业版 x64 22H2 of `size` bytes, whose
// digest is the image's.
inline void ImageCatalogue(const MakerServer& server, const std::string& image, uint64_t size) {
  using Json = nlohmann::json;
  Json mirror = {{"mirror_val", "win10_pro_x64"},
                 {"mirror_name", "专业版"},
                 {"is_recommend", 1},
                 {"mirror_index", 1},
                 {"arch", "amdx64"},
                 {"mirror_size", size},
                 {"update_time", "2024-10-08 10:00:00"},
                 {"mirror_url", server.url() + "{sp}/files/win10.esd"},
                 {"mirror_suffix", "esd"},
                 {"mirror_md5", Md5sumOf(image)},
                 {"mirror_version", 19045},
                 {"version", "22H2"}};
  Json system = {{"system_val", "win10"}, {"system_name", "Windows 10"}, {"data", Json::array({mirror})}};
  server.put_data("catalogue.json", Json{{"code", 200}, {"msg", "ok"}, {"result", Json::array({system})}}.dump());
}

// A file of the server under `name`, and its entry in resources.json.
inline nlohmann::json ResourceEntry(const MakerServer& server, const std::string& name, const std::string& bytes) {
  server.put_file(name, bytes);
  return {{"file_name", name},
          {"file_size", bytes.size()},
          {"file_md5", Md5sumOf(bytes)},
          {"url", server.url() + "/files/" + name}};
}

// The resources of both roads (key, file name), each a file of its own bytes.
const std::pair<const char*, const char*> kRoadResources[] = {
    {"boot", "boot.sdi"},
    {"QXWinPE_v2.3_online", "QXWinPE_v2.3.wim"},
    {"QXWinPE_v2.3_udisk", "QXWinPE_v2.3_udisk.7z"},
    {"QXWinPE_Plus_udisk", "QXWinPE_Plus_udisk.7z"},
    {"Devices_Win10x64_db", "Devices_Win10x64.db"},
    {"Devices_Win10x64_7z", "Devices_Win10x64.7z"},
    {"DaemonX64_v1.1", "QXSysReNewDaemon_x64.7z"},
    {"DaemonX86_v1.1", "QXSysReNewDaemon_x86.7z"},
};

// The image as win10.esd in the catalogue and every resource of kRoadResources, filler bytes in
// place of their contents: a road gets as far as its downloads.
inline void OfferImage(const MakerServer& server, const std::string& image) {
  server.put_file("win10.esd", image);
  ImageCatalogue(server, image, image.size());
  nlohmann::json resources = nlohmann::json::object();
  unsigned seed = 1;
  for (const auto& [key, name] : kRoadResources)
    resources[key] = ResourceEntry(server, name, RandomBytes(30000, seed++));
  server.put_data("resources.json", resources.dump());
}

}  // namespace qx::test
