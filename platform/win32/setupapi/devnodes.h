// The device tree as this process sees it, and the instance handles that name its nodes.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "qx/devtree.h"

namespace qx::devnodes {

// The DEVINST of an instance id: the same for the same id (any case) for the process's life.
DWORD InstanceHandle(const std::string& instanceId);
// The instance id behind a handle (upper case), empty when no call gave it.
std::string IdOf(DWORD devinst);
std::string Upper(std::string s);

}  // namespace qx::devnodes
