// GET /Index/Winre/getMirrorList: the image catalogue (DIR/catalogue.json) for a signed query.
#include "server.h"

namespace maker {

void RegisterCatalogue(httplib::Server& server, const ServerContext& context) {
  server.Get("/Index/Winre/getMirrorList", [&context](const httplib::Request& req, httplib::Response& res) {
    if (!QuerySignIsGood(req, context.keys)) return AnswerBadSign(res);
    std::optional<std::string> catalogue = ReadDataFile(context, "catalogue.json", req);
    if (!catalogue) {
      res.status = 500;
      return res.set_content(R"({"code":500,"msg":"no catalogue"})", "application/json");
    }
    res.set_content(*catalogue, "application/json");
  });
}

}  // namespace maker
