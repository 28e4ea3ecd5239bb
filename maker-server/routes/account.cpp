// The account family: the server configuration (DIR/config.json), statistics batches
// (DIR/stats.jsonl), the user of a session (DIR/users.json), a machine's visitor (DIR/visitors.json)
// and the account pages, each checked against its signature; the login form against
// DIR/accounts.json.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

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

// The user a session names: {"code":200,"data":{user}}, or 404 for a session nobody holds;
// DIR/user-answer.json instead when a test lays one down.
void UserInfo(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  std::map<std::string, std::string> pairs = QueryPairs(req);
  if (!PairsSignIsGood(pairs, context.keys.app_key)) return AnswerBadSign(res);
  if (std::optional<std::string> scripted = ReadDataFile(context, "user-answer.json", req))
    return res.set_content(*scripted, "application/json");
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

// DIR/stats-answer.json, when a test lays one down, is answered instead and nothing is stored.
void StatReport(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  static std::mutex lock;
  if (req.body.size() > kMaxBody) return res.status = 413, void();
  json body = json::parse(req.body, nullptr, false);
  std::map<std::string, std::string> pairs;
  if (body.is_object())
    for (const auto& [k, v] : body.items())
      if (v.is_string()) pairs[k] = v;
  if (!PairsSignIsGood(pairs, context.keys.app_key)) return AnswerBadSign(res);
  if (std::optional<std::string> scripted = ReadDataFile(context, "stats-answer.json", req))
    return res.set_content(*scripted, "application/json");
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

std::string HexOf(const unsigned char* bytes, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < n; ++i) hex += {kHex[bytes[i] >> 4], kHex[bytes[i] & 15]};
  return hex;
}

// A text member, "" when missing or of another kind.
std::string TextOf(const json& object, const char* name) {
  auto it = object.is_object() ? object.find(name) : object.end();
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// DIR/<name> as a JSON object; an empty one when missing or of another shape.
json ReadObjectFile(const ServerContext& context, const char* name) {
  std::ifstream in(context.data / name);
  json object = in ? json::parse(in, nullptr, false) : json::object();
  return object.is_object() ? object : json::object();
}

// DIR/<name> replaced whole, through a file of its own beside it.
bool WriteObjectFile(const ServerContext& context, const char* name, const json& object) {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  std::filesystem::path temp = context.data / (std::string(name) + "." + HexOf(bytes, sizeof bytes));
  {
    std::ofstream out(temp, std::ios::trunc);
    out << object.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    if (!out.flush()) return std::filesystem::remove(temp), false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, context.data / name, ec);
  if (ec) std::filesystem::remove(temp, ec);
  return !ec;
}

// The visitor ids of DIR/visitors.json ({M_ID: U_ID}) hold no account: a visitor's pages send it
// to the login.
bool IsVisitor(const ServerContext& context, const std::string& uid) {
  if (uid.empty()) return false;
  const json visitors = ReadObjectFile(context, "visitors.json");
  for (const auto& [machine, visitor] : visitors.items())
    if (visitor.is_string() && visitor.get<std::string>() == uid) return true;
  return false;
}

// A client that reached the server is a visitor until it signs in: one id per machine id, made on
// its first ask and kept.
void Visitor(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  static std::mutex lock;
  std::map<std::string, std::string> pairs = QueryPairs(req);
  if (!PairsSignIsGood(pairs, context.keys.app_key)) return AnswerBadSign(res);
  const std::string& machine = pairs["m_id"];
  if (machine.empty()) {
    res.status = 400;
    return res.set_content(R"({"code":400,"msg":"no m_id"})", "application/json");
  }
  std::lock_guard<std::mutex> hold(lock);
  json visitors = ReadObjectFile(context, "visitors.json");
  std::string uid = TextOf(visitors, machine.c_str());
  unsigned char bytes[8];
  if (uid.empty() && RAND_bytes(bytes, sizeof bytes) == 1) {
    visitors[machine] = "v" + HexOf(bytes, sizeof bytes);
    if (WriteObjectFile(context, "visitors.json", visitors)) uid = visitors[machine];
  }
  if (uid.empty()) {
    res.status = 500;
    return res.set_content(R"({"code":500,"msg":"no visitor"})", "application/json");
  }
  json answer = {{"code", 200}, {"msg", "ok"}, {"data", {{"u_id", uid}, {"login_type", "visitor"}}}};
  res.set_content(answer.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// The pages the program opens in its web view: the maker's page of that path, or a placeholder
// naming the page and the user where the maker has none. A visitor's user centre is the page that
// sends it to the login.
void Page(const ServerContext& context, const std::string& path, const std::string& key, const httplib::Request& req,
          httplib::Response& res) {
  std::map<std::string, std::string> pairs = QueryPairs(req);
  if (!PairsSignIsGood(pairs, key)) return AnswerBadSign(res, 403);
  json data = json::parse(pairs["data"], nullptr, false);
  std::string user = TextOf(data, "u_id");
  std::string file = path + ".html";
  if (path == "Index/UserLogin/UserCenterMid" && IsVisitor(context, user)) file = "Index/UserLogin/VisitorCenter.html";
  std::error_code ec;
  if (std::filesystem::is_regular_file(context.pages / file, ec)) return ServePageFile(context.pages, file, res);
  res.set_content("<html><body>page " + path + " u_id=" + user + "</body></html>\n", "text/html; charset=utf-8");
}

std::optional<std::string> BytesOfHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int value = 0;
    auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (ec != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    bytes += static_cast<char>(value);
  }
  if (hex.size() % 2 != 0) return std::nullopt;
  return bytes;
}

// An account's stored form: {"salt": HEX, "iterations": N, "hash": HEX of PBKDF2-SHA256}.
bool PasswordMatches(const json& account, const std::string& password) {
  std::optional<std::string> salt = BytesOfHex(TextOf(account, "salt"));
  std::string stored = TextOf(account, "hash");
  if (!salt || salt->empty() || stored.size() != 64 || !account["iterations"].is_number_unsigned()) return false;
  unsigned iterations = account["iterations"];
  if (iterations == 0 || iterations > 10000000) return false;
  unsigned char key[32];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt->data()), static_cast<int>(salt->size()),
                        static_cast<int>(iterations), EVP_sha256(), sizeof key, key) != 1)
    return false;
  std::string hex = HexOf(key, sizeof key);
  return CRYPTO_memcmp(hex.data(), stored.data(), hex.size()) == 0;
}

// Adds a session for the user to DIR/users.json, where the user route looks sessions up.
std::optional<std::string> OpenSession(const ServerContext& context, const json& user) {
  static std::mutex lock;
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  std::string session = HexOf(bytes, sizeof bytes);
  std::lock_guard<std::mutex> hold(lock);
  json users = ReadObjectFile(context, "users.json");
  users[session] = user;
  if (!WriteObjectFile(context, "users.json", users)) return std::nullopt;
  return session;
}

// The login pages' form: phone and password. The session goes back as a cookie only, so the
// page's script never sees it.
void DoLogin(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  if (req.body.size() > kMaxBody) return res.status = 413, void();
  httplib::Params form = req.params;
  if (form.empty()) httplib::detail::parse_query_text(req.body, form);
  auto field = [&form](const char* name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
  };
  std::ifstream in(context.data / "accounts.json");
  json accounts = in ? json::parse(in, nullptr, false) : json();
  std::string phone = field("phone");
  json account = accounts.is_object() && !phone.empty() ? accounts.value(phone, json()) : json();
  if (!PasswordMatches(account, field("password"))) {
    json wrong = {{"code", 1}, {"msg", "账号或密码错误"}};
    return res.set_content(wrong.dump(), "application/json; charset=utf-8");
  }
  std::string uid = TextOf(account, "u_id");
  json user = {{"u_id", uid}, {"login_type", "phone"}, {"user_type", "1"}, {"nickname", TextOf(account, "nickname")}};
  std::optional<std::string> session = OpenSession(context, user);
  if (!session) {
    res.status = 500;
    return res.set_content(R"({"code":500,"msg":"no session"})", "application/json");
  }
  res.set_header("Set-Cookie", "session=" + *session + "; Path=/; Secure; HttpOnly");
  res.set_content(json({{"code", 0}, {"u_id", uid}}).dump(), "application/json; charset=utf-8");
}

}  // namespace

void RegisterAccount(httplib::Server& server, const ServerContext& context) {
  server.Get("/Index/Config/getConfig",
             [&context](const httplib::Request& req, httplib::Response& res) { GetConfig(context, req, res); });
  server.Get("/Index/UserLogin/userInfo",
             [&context](const httplib::Request& req, httplib::Response& res) { UserInfo(context, req, res); });
  server.Get("/Index/UserLogin/visitor",
             [&context](const httplib::Request& req, httplib::Response& res) { Visitor(context, req, res); });
  server.Post("/UserLogin/doLogin",
              [&context](const httplib::Request& req, httplib::Response& res) { DoLogin(context, req, res); });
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
