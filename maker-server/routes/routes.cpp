#include "server.h"

namespace maker {

// One family a line.
// clang-format off
const RouteFamily kRouteFamilies[] = {
    {"files", RegisterFiles},
    {"echo", RegisterEcho},
    {"catalogue", RegisterCatalogue},
    {"drivers", RegisterDrivers},
    {"account", RegisterAccount},
    {"logs", RegisterLogs},
    {"p2sp", RegisterP2sp},
    {"update", RegisterUpdate},
    {"pages", RegisterPages},
    {"tools", RegisterTools},
    {"resources", RegisterResources},
};
// clang-format on
const size_t kRouteFamilyCount = sizeof(kRouteFamilies) / sizeof(kRouteFamilies[0]);

}  // namespace maker
