// GET /Index/Winre/getOtherSourceV2: one downloadable file of a reinstall (DIR/resources.json, by
// the resource key in "val") for a query signed as the catalogue's.
#include <nlohmann/json.hpp>

#include "server.h"

namespace maker {

void RegisterResources(httplib::Server& server, const ServerContext& context) {
  server.Get("/Index/Winre/getOtherSourceV2", [&context](const httplib::Request& req, httplib::Response& res) {
    if (!QuerySignIsGood(req, context.keys)) return AnswerBadSign(res);
    std::optional<std::string> text = ReadDataFile(context, "resources.json", req);
    nlohmann::json resources = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (!resources.is_object()) {
      res.status = 500;
      return res.set_content(R"({"code":500,"msg":"no resource list"})", "application/json");
    }
    auto found = resources.find(req.get_param_value("val"));
    if (found == resources.end()) {
      res.status = 404;
      return res.set_content(R"({"code":404,"msg":"no such resource"})", "application/json");
    }
    nlohmann::json reply = {{"code", 200}, {"result", *found}};
    res.set_content(reply.dump(), "application/json");
  });
}

}  // namespace maker
