// GET /Index/Update/getPackage: the update package (DIR/update.json: version, url, size, sha256)
// for a signed query, with the answer's own sign: MD5 of the compact "result" and the signing key.
// When DIR/update-answer.json exists, a good request gets its text as it stands instead.
#include <nlohmann/json.hpp>

#include "server.h"

namespace maker {

namespace {

void GetPackage(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  if (!QuerySignIsGood(req, context.keys)) return AnswerBadSign(res);
  if (std::optional<std::string> fixed = ReadDataFile(context, "update-answer.json", req))
    return res.set_content(*fixed, "application/json");
  std::optional<std::string> text = ReadDataFile(context, "update.json", req);
  nlohmann::json result = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  if (!result.is_object()) {
    res.status = 404;
    return res.set_content(R"({"code":404,"msg":"no package"})", "application/json");
  }
  std::string compact = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  nlohmann::json answer = {
      {"code", 200}, {"msg", "ok"}, {"result", result}, {"sign", Md5Upper(compact + context.keys.sign_key)}};
  res.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

}  // namespace

void RegisterUpdate(httplib::Server& server, const ServerContext& context) {
  server.Get("/Index/Update/getPackage",
             [&context](const httplib::Request& req, httplib::Response& res) { GetPackage(context, req, res); });
}

}  // namespace maker
