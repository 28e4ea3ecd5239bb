// qxdev udisk: the USB page of the main window.
#include <string>
#include <vector>

#include "qxdev.h"

namespace {

const char kFamily[] = "udisk";

int UDisk(const std::string& command, const std::vector<std::string>& args) {
  if (command == "page") return qxdev::UDiskPage(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, UDisk,
             "page [STEP]... (the main window on the USB tab; the steps of soui run and --plug SIZE (a removable USB "
             "stick: \"plugged PhysicalDriveN\"), --unplug N, --wait-text NAME MS (\"text NAME T\" once not empty); "
             "then the window closed)");
