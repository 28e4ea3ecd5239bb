// What the host tells of itself, for the description keys a machine.json does not pin.
#pragma once
#include <string>

#include "qx/machine.h"

namespace qx::machine {

// processor {name, vendor, cores, packages, logical, mhz} from a /proc/cpuinfo text and a
// /sys/devices/system/cpu folder: cores are distinct package/core pairs of the cpu*/topology
// folders, packages distinct packages; a key the host does not tell is left out.
Json ProcessorFrom(const std::string& cpuinfo, const std::string& cpuFolder);
// smbios keys from a /sys/class/dmi/id folder, the readable non-empty ones; a BIOS date as CIM.
Json SmbiosFrom(const std::string& dmiFolder);

// Fills what desc does not pin under processor, memory and smbios from the live host; "apple"
// makes the manufacturer and model an Apple computer's.
void FillLive(Json& desc);

}  // namespace qx::machine
