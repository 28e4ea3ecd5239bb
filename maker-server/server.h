// What every route family of the maker's server gets, and the table that lists the families.
#pragma once
#include <httplib.h>

#include <filesystem>

namespace maker {

struct ServerContext {
  std::filesystem::path data;   // --data DIR
  std::filesystem::path files;  // DIR/files, the only folder /files/ serves from
};

// One route family registers its handlers; faults and the request log wrap them all.
using RegisterFamily = void (*)(httplib::Server& server, const ServerContext& context);

struct RouteFamily {
  const char* name;
  RegisterFamily registerFamily;
};

void RegisterFiles(httplib::Server& server, const ServerContext& context);
void RegisterEcho(httplib::Server& server, const ServerContext& context);

// Every family, in registration order (routes/routes.cpp).
extern const RouteFamily kRouteFamilies[];
extern const size_t kRouteFamilyCount;

// The library answers 416 itself, before any handler, when it cannot parse a Range header.
// A GET route that must see such requests (and answer them whole) registers here too.
void ServeMalformedRanges(const std::string& pattern, httplib::Server::Handler handler);

}  // namespace maker
