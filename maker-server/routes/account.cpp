// The account family: the server configuration (DIR/config.json), statistics batches
// (DIR/stats.jsonl), the user of a session (DIR/users.json) and the account pages, each checked
// against its signature.
#include <fstream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "server.h"

namespace maker {
namespace {

using nlohmann::json;

constexpr size_t kMaxBody = 64 * 1024;

void GetConfig(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  if (!PairsSignIsGood(QueryPairs(req), context.keys.app_key)) return AnswerBadSign(res);
  std::optional<std::string> config = ReadDataFile(context, "config.json", req);
  if (!config) {
    res.status = 500;
    return res.set_content(R"({"code":500,"msg":"no configuration"})", "application/json");
  }
  res.set_content(*config, "application/json");
}

// The user a session names: {"code":200,"data":{user}}, or 404 for a session nobody holds.
void UserInfo(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  std::map<std::string, std::string> pairs = QueryPairs(req);
  if (!PairsSignIsGood(pairs, context.keys.app_key)) return AnswerBadSign(res);
  std::optional<std::string> text = ReadDataFile(context, "users.json", req);
  json users = text ? json::parse(*text, nullptr, false) : json();
  const std::string& session = pairs["session"];
  if (session.empty() || !users.is_object() || !users.value(session, json()).is_object()) {
    res.status = 404;
    return res.set_content(R"({"code":404,"msg":"no such session"})", "application/json");
  }
  json answer = {{"code", 200}, {"msg", "ok"}, {"data", users[session]}};
  res.set_content(answer.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void StatReport(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  static std::mutex lock;
  if (req.body.size() > kMaxBody) return res.status = 413, void();
  json body = json::parse(req.body, nullptr, false);
  std::map<std::string, std::string> pairs;
  if (body.is_object())
    for (const auto& [k, v] : body.items())
      if (v.is_string()) pairs[k] = v;
  if (!PairsSignIsGood(pairs, context.keys.app_key)) return AnswerBadSign(res);
  json events = json::parse(pairs["events"], nullptr, false);
  std::lock_guard<std::mutex> hold(lock);
  std::ofstream out(context.data / "stats.jsonl", std::ios::app);
  for (const json& e : events.is_array() ? events : json::array()) {
    json line = {{"log_type", e.value("log_type", "")},
                 {"session_id", pairs["session_id"]},
                 {"version_id", pairs["version_id"]}};
    json content = json::parse(e.value("content", ""), nullptr, false);
    line["content"] = content.is_discarded() ? json(e.value("content", "")) : content;
    out << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  }
  res.set_content(out ? R"({"code":200,"msg":"ok"})" : R"({"code":500,"msg":"not stored"})", "application/json");
}

// The pages the program opens in its web view: a placeholder naming the page and the user.
void Page(const ServerContext& context, const std::string& path, const std::string& key, const httplib::Request& req,
          httplib::Response& res) {
  std::map<std::string, std::string> pairs = QueryPairs(req);
  if (!PairsSignIsGood(pairs, key)) return AnswerBadSign(res, 403);
  json data = json::parse(pairs["data"], nullptr, false);
  std::string user = data.is_object() && data.value("u_id", json()).is_string() ? data["u_id"].get<std::string>() : "";
  res.set_content("<html><body>page " + path + " u_id=" + user + "</body></html>\n", "text/html; charset=utf-8");
  (void)context;
}

}  // namespace

void RegisterAccount(httplib::Server& server, const ServerContext& context) {
  server.Get("/Index/Config/getConfig",
             [&context](const httplib::Request& req, httplib::Response& res) { GetConfig(context, req, res); });
  server.Get("/Index/UserLogin/userInfo",
             [&context](const httplib::Request& req, httplib::Response& res) { UserInfo(context, req, res); });
  server.Post("/stat/report",
              [&context](const httplib::Request& req, httplib::Response& res) { StatReport(context, req, res); });
  static const char* const kAppPages[] = {"serviceNotification", "Index/UserLogin/About",
                                          "Index/UserLogin/UserCenterMid", "UserLogin/DoMergeLoginNew",
                                          "Index/UserLogin/DoRegister"};
  for (const char* page : kAppPages)
    server.Get("/" + std::string(page), [&context, page](const httplib::Request& req, httplib::Response& res) {
      Page(context, page, context.keys.app_key, req, res);
    });
  server.Get("/QuestionAdvice/questionAdvice", [&context](const httplib::Request& req, httplib::Response& res) {
    Page(context, "QuestionAdvice/questionAdvice", context.keys.sign_key, req, res);
  });
}

}  // namespace maker
