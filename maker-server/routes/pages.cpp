// The maker's own pages (maker-pages/ next to the program) that need no account: support
// articles, static files, the QQ login page and the signed advert pages; DIR/pages/ for tests.
#include <fstream>
#include <map>
#include <sstream>

#include "server.h"

namespace maker {
namespace {

const char* TypeOf(const std::filesystem::path& path) {
  static const std::map<std::string, const char*> kTypes = {{".html", "text/html; charset=utf-8"},
                                                            {".css", "text/css; charset=utf-8"},
                                                            {".js", "application/javascript; charset=utf-8"},
                                                            {".png", "image/png"},
                                                            {".jpg", "image/jpeg"},
                                                            {".gif", "image/gif"},
                                                            {".json", "application/json"}};
  auto it = kTypes.find(path.extension().string());
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

void NotFound(httplib::Response& res) {
  res.status = 404;
  res.set_content("not found\n", "text/plain");
}

using Handler = void (*)(const ServerContext& context, const httplib::Request& req, httplib::Response& res);

void Support(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  ServePageFile(context.pages, "support/" + req.matches[1].str() + ".html", res);
}

void Static(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  ServePageFile(context.pages / "static", req.matches[1].str(), res);
}

void TestPage(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  ServePageFile(context.data / "pages", req.matches[1].str(), res);
}

void QQLogin(const ServerContext& context, const httplib::Request&, httplib::Response& res) {
  ServePageFile(context.pages, "qqlogin.html", res);
}

// The result dialog's advert, signed like the catalogue.
void VideoAd(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  if (!QuerySignIsGood(req, context.keys)) return AnswerBadSign(res, 403);
  ServePageFile(context.pages, "Index/Ad/videoAd.html", res);
}

// The bottom bar's advert, signed like the account pages.
void NewClientAd(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  if (!PairsSignIsGood(QueryPairs(req), context.keys.app_key)) return AnswerBadSign(res, 403);
  ServePageFile(context.pages, "Index/Ad/newClientAd.html", res);
}

// clang-format off
const struct {
  const char* pattern;
  Handler handler;
} kPageRoutes[] = {
    {R"(/support/(\d+)\.html)", Support},
    {"/static/(.+)", Static},
    {"/p/(.+)", TestPage},
    {"/qqlogin", QQLogin},
    {"/Index/Ad/videoAd", VideoAd},
    {"/Index/Ad/newClientAd", NewClientAd},
};
// clang-format on

}  // namespace

void ServePageFile(const std::filesystem::path& root, const std::string& rel, httplib::Response& res) {
  std::optional<std::filesystem::path> path = ResolveBelow(root, rel);
  std::error_code ec;
  if (!path || !std::filesystem::is_regular_file(*path, ec)) return NotFound(res);
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) return NotFound(res);
  res.set_content(bytes.str(), TypeOf(*path));
}

void RegisterPages(httplib::Server& server, const ServerContext& context) {
  for (const auto& route : kPageRoutes)
    server.Get(route.pattern, [&context, handler = route.handler](const httplib::Request& req, httplib::Response& res) {
      handler(context, req, res);
    });
}

}  // namespace maker
