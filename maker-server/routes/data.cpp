// The data files that make-data.sh writes into DIR, as the routes answer them.
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "server.h"

namespace maker {

std::string OriginOf(const httplib::Request& req) { return "https://" + req.get_header_value("Host"); }

std::optional<std::string> ReadDataFile(const ServerContext& context, const std::string& name,
                                        const httplib::Request& req) {
  std::ifstream in(context.data / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  std::string out = text.str();
  const std::string base = "{base}", origin = OriginOf(req);
  for (size_t at = out.find(base); at != std::string::npos; at = out.find(base, at + origin.size()))
    out.replace(at, base.size(), origin);
  return out;
}

bool DownloadTokenIsGood(const ServerContext& context, const httplib::Request& req) {
  std::optional<std::string> text = ReadDataFile(context, "config.json", req);
  nlohmann::json config = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  if (!config.is_object() || !config["data"].is_object() || !config["data"]["downloadToken"].is_string()) return false;
  const std::string token = config["data"]["downloadToken"];
  return !token.empty() && req.get_header_value("X-Vorlane-Token") == token;
}

void AnswerBadToken(httplib::Response& res) {
  res.status = 403;
  res.set_content(R"({"code":403,"msg":"token error"})", "application/json");
}

}  // namespace maker
