// GET /Index/Driver/toolList: the toolbox's tool list (DIR/tools.json) for a signed query that
// carries the download token in "X-Vorlane-Token".
#include "server.h"

namespace maker {

void RegisterTools(httplib::Server& server, const ServerContext& context) {
  server.Get("/Index/Driver/toolList", [&context](const httplib::Request& req, httplib::Response& res) {
    if (!QuerySignIsGood(req, context.keys)) return AnswerBadSign(res);
    if (!DownloadTokenIsGood(context, req)) return AnswerBadToken(res);
    std::optional<std::string> list = ReadDataFile(context, "tools.json", req);
    if (!list) {
      res.status = 500;
      return res.set_content(R"({"code":500,"msg":"no tool list"})", "application/json");
    }
    res.set_content(*list, "application/json");
  });
}

}  // namespace maker
