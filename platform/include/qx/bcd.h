// Boot configuration stores of the simulated machine: JSON documents of ours. The system store
// is bcd/BCD; the firmware's store path (EFI\Microsoft\Boot\BCD on the EFI system partition,
// Boot\BCD on the BIOS system partition) holds a marker that names it.
//   {"current": "{guid}", "objects": {"{guid}": {"type": "bootmgr"|"osloader"|"device",
//                                               "elements": {NAME: TEXT | [ID...]}}}}
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "qx/description.h"

namespace qx::bcd {

using Json = nlohmann::ordered_json;

inline constexpr const char* kBootmgrId = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
// Machine-relative path of the system store.
inline constexpr const char* kSystemStore = "bcd/BCD";

// A new entry id, "{guid}" in lower case.
std::string NewId();

// The marker's whole text.
std::string MarkerText();
// Host folder of the system partition (ESP or System Reserved), empty when there is none.
std::string SystemPartitionFolder(const std::string& root);

// Makes the system store ({bootmgr} and the running Windows loader as {current}) and the marker
// when the store is missing; keeps an existing store.
bool SeedSystem(const std::string& root, const machine::Description& desc, std::string* error);

}  // namespace qx::bcd
