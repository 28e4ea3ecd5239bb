// The vendor modules that would reach out on their own or slow a run, marked missing on a test machine.
#pragma once
#include <initializer_list>

#include "qx/machine.h"

namespace qx::test {

// With `user`, WvUser.dll too.
inline machine::Json MissingVendorModules(bool user = false) {
  machine::Json modules = machine::Json::array();
  if (user) modules.push_back({{"name", "WvUser.dll"}, {"missing", true}});
  for (const char* name : {"WvHotPlug.dll", "dk.dll", "catchhelper.dll", "node.dll"})
    modules.push_back({{"name", name}, {"missing", true}});
  return modules;
}

}  // namespace qx::test
