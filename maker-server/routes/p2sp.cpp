// The P2SP family: login and download tokens for signed forms, and the CDN file routes that serve
// /files/<rel> only to a request carrying its path's download token. Tokens reach no log; each
// token request is one line in DIR/p2sp.jsonl (route, nonce, sign, answer code).
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fstream>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "server.h"

namespace maker {
namespace {

using nlohmann::json;

const char* const kCdns[] = {"downs-win-ph9dhk", "downs-win-ue30xd", "downs-win-sdmd7g",
                             "downs-win-wfzug0", "downs-win-0pqjmd", "downs-win-xgzkya"};

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < n; ++i) hex += {kHex[bytes[i] >> 4], kHex[bytes[i] & 15]};
  return hex;
}

// What this run issued: the download-token secret and the sessions of its login tokens.
struct P2spState {
  unsigned char secret[32] = {};
  std::mutex lock;
  std::set<std::string> sessions;  // lock
};

P2spState& State() {
  static P2spState* state = [] {
    auto* s = new P2spState;
    if (RAND_bytes(s->secret, sizeof s->secret) != 1) std::abort();  // no token may be guessable
    return s;
  }();
  return *state;
}

// The SDK's login text of a token: 32 hex digits of SHA-256("session:" + token).
std::string SessionOf(const std::string& token) {
  const std::string text = "session:" + token;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
  return Hex(digest, 16);
}

std::string TaskTokenOf(const std::string& path) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), State().secret, sizeof State().secret, reinterpret_cast<const unsigned char*>(path.data()),
       path.size(), mac, &n);
  return Hex(mac, n);
}

// The path of an http(s) URL as sent, without query or fragment; empty when it has none.
std::string PathOf(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  size_t slash = url.find('/', scheme + 3);
  if (slash == std::string::npos) return "";
  return url.substr(slash, url.find_first_of("?#", slash) - slash);
}

void Note(const ServerContext& context, const char* route, const std::map<std::string, std::string>& pairs,
          bool signGood, int code) {
  static std::mutex lock;
  auto nonce = pairs.find("nonce_str");
  json line = {{"route", route},
               {"nonce_str", nonce == pairs.end() ? "" : nonce->second},
               {"sign", signGood ? "good" : "bad"},
               {"code", code}};
  std::lock_guard<std::mutex> hold(lock);
  std::ofstream(context.data / "p2sp.jsonl", std::ios::app)
      << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
}

void Refuse(httplib::Response& res, const char* msg) {
  res.set_header(kResultHeader, "refused");
  res.set_content(json{{"code", 401}, {"msg", msg}}.dump(), "application/json");
}

bool HasIdentity(const std::map<std::string, std::string>& pairs) {
  for (const char* name : {"m_id", "version_information", "nonce_str"}) {
    auto it = pairs.find(name);
    if (it == pairs.end() || it->second.empty()) return false;
  }
  return true;
}

void LoginToken(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  const auto pairs = QueryPairs(req);
  const bool good = HasIdentity(pairs) && PairsSignIsGood(pairs, context.keys.app_key);
  Note(context, "getLoginToken", pairs, good, good ? 200 : 401);
  if (!good) return AnswerBadSign(res);
  // A reply of another shape, as a test asks for it: served as it stands, no session issued.
  if (std::optional<std::string> scripted = ReadDataFile(context, "p2sp-login.json", req))
    return res.set_content(*scripted, "application/json");
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return res.status = 500, void();
  const std::string token = Hex(bytes, sizeof bytes);
  {
    std::lock_guard<std::mutex> hold(State().lock);
    State().sessions.insert(SessionOf(token));
  }
  res.set_content(json{{"code", 200}, {"login_token", token}}.dump(), "application/json");
}

void DownloadToken(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  auto pairs = QueryPairs(req);
  const bool good = HasIdentity(pairs) && PairsSignIsGood(pairs, context.keys.app_key);
  bool known = false;
  {
    std::lock_guard<std::mutex> hold(State().lock);
    known = State().sessions.count(pairs["session"]) != 0;
  }
  const std::string path = PathOf(pairs["url"]);
  const int code = good && known && !path.empty() ? 200 : 401;
  Note(context, "getDownloadToken", pairs, good, code);
  if (!good) return AnswerBadSign(res);
  if (!known) return Refuse(res, "no such session");
  if (path.empty()) return Refuse(res, "no url path");
  res.set_content(json{{"code", 200}, {"task_token", TaskTokenOf(path)}}.dump(), "application/json");
}

// The CDN route serves its file only to the request that carries the token of its own path.
void CdnFile(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  const std::string path = req.target.substr(0, req.target.find('?'));
  const std::string expected = TaskTokenOf(path), given = req.get_header_value("X-Task-Token");
  if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0) {
    res.status = 403;
    res.set_header(kResultHeader, "no-task-token");
    return res.set_content("forbidden\n", "text/plain");
  }
  ServeFile(context, req, res);
}

}  // namespace

void RegisterP2sp(httplib::Server& server, const ServerContext& context) {
  State();
  server.Post("/XunLeiOpen/getLoginToken",
              [&context](const httplib::Request& req, httplib::Response& res) { LoginToken(context, req, res); });
  server.Post("/XunLeiOpen/getDownloadToken",
              [&context](const httplib::Request& req, httplib::Response& res) { DownloadToken(context, req, res); });
  auto handler = [&context](const httplib::Request& req, httplib::Response& res) { CdnFile(context, req, res); };
  for (const char* cdn : kCdns) {
    const std::string pattern = "/" + std::string(cdn) + "/files/(.*)";
    server.Get(pattern, handler);
    ServeMalformedRanges(pattern, handler);
  }
}

}  // namespace maker
