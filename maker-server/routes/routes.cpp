#include "server.h"

namespace maker {

const RouteFamily kRouteFamilies[] = {
    {"files", RegisterFiles},     {"echo", RegisterEcho},       {"catalogue", RegisterCatalogue},
    {"drivers", RegisterDrivers}, {"account", RegisterAccount},
};
const size_t kRouteFamilyCount = sizeof(kRouteFamilies) / sizeof(kRouteFamilies[0]);

}  // namespace maker
