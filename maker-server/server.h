// What every route family of the maker's server gets, and the table that lists the families.
#pragma once
#include <httplib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "keys.h"

namespace maker {

struct ServerContext {
  std::filesystem::path data;   // --data DIR
  std::filesystem::path files;  // DIR/files, the only folder /files/ serves from
  Keys keys;                    // DIR/keys.json
  std::filesystem::path pages;  // maker-pages/ next to the program: the maker's own pages
};

// One route family registers its handlers; faults and the request log wrap them all.
using RegisterFamily = void (*)(httplib::Server& server, const ServerContext& context);

struct RouteFamily {
  const char* name;
  RegisterFamily registerFamily;
};

void RegisterFiles(httplib::Server& server, const ServerContext& context);
void RegisterEcho(httplib::Server& server, const ServerContext& context);
void RegisterCatalogue(httplib::Server& server, const ServerContext& context);
void RegisterDrivers(httplib::Server& server, const ServerContext& context);
void RegisterAccount(httplib::Server& server, const ServerContext& context);
void RegisterLogs(httplib::Server& server, const ServerContext& context);
void RegisterP2sp(httplib::Server& server, const ServerContext& context);
void RegisterUpdate(httplib::Server& server, const ServerContext& context);
void RegisterPages(httplib::Server& server, const ServerContext& context);
void RegisterTools(httplib::Server& server, const ServerContext& context);
void RegisterResources(httplib::Server& server, const ServerContext& context);

// The file a relative path names, only when it stays inside root (links followed).
std::optional<std::filesystem::path> ResolveBelow(const std::filesystem::path& root, const std::string& rel);
// A page or static file under root (maker-pages/ or DIR/pages/) with its type; 404 outside root.
void ServePageFile(const std::filesystem::path& root, const std::string& rel, httplib::Response& res);

// The file of DIR/files that the route's first match names, with one byte range; 404 when none.
void ServeFile(const ServerContext& context, const httplib::Request& req, httplib::Response& res);

// "https://" and the Host header the request came with: what the client called this server.
std::string OriginOf(const httplib::Request& req);
// DIR/<name> read whole, "{base}" replaced by the request's origin; nullopt when unreadable.
std::optional<std::string> ReadDataFile(const ServerContext& context, const std::string& name,
                                        const httplib::Request& req);

// Whether the request's "X-Vorlane-Token" is the download token of DIR/config.json (one there).
bool DownloadTokenIsGood(const ServerContext& context, const httplib::Request& req);
// Answers 403 {"code":403,"msg":"token error"}.
void AnswerBadToken(httplib::Response& res);

// Every family, in registration order (routes/routes.cpp).
extern const RouteFamily kRouteFamilies[];
extern const size_t kRouteFamilyCount;

// The library answers 416 itself, before any handler, when it cannot parse a Range header.
// A GET route that must see such requests (and answer them whole) registers here too.
void ServeMalformedRanges(const std::string& pattern, httplib::Server::Handler handler);

}  // namespace maker
