#include "keys.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

namespace maker {
namespace fs = std::filesystem;

const char kResultHeader[] = "X-Maker-Result";

namespace {

bool IsKey(const std::string& text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string RandomKey(size_t length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string key;
  while (key.size() < length) {
    unsigned char byte = 0;
    if (RAND_bytes(&byte, 1) != 1) return "";
    if (byte < 248) key += kAlphabet[byte % 62];  // 248 = 4 * 62: no letter more likely
  }
  return key;
}

bool WriteKeys(const fs::path& path, const Keys& keys, std::string* error) {
  std::string text = nlohmann::json{{"app_key", keys.app_key}, {"sign_key", keys.sign_key}}.dump(2) + "\n";
  fs::path temp = path.string() + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && fchmod(fd, 0600) == 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
  ok = fd >= 0 && close(fd) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return *error = "cannot write " + path.string(), false;
}

void Escape(const std::string& text, std::string* out) {
  *out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\b':
        *out += "\\b";
        break;
      case '\f':
        *out += "\\f";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        *out += c;
    }
  }
  *out += '"';
}

}  // namespace

bool PrepareKeys(const fs::path& data, Keys* keys, std::string* error) {
  fs::path path = data / "keys.json";
  if (!fs::exists(path)) {
    *keys = {RandomKey(32), RandomKey(28)};
    if (keys->app_key.empty() || keys->sign_key.empty()) return *error = "no random bytes for the keys", false;
    return WriteKeys(path, *keys, error);
  }
  std::ifstream in(path);
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object() || !j.value("app_key", nlohmann::json()).is_string() ||
      !j.value("sign_key", nlohmann::json()).is_string())
    return *error = path.string() + " is not a keys file", false;
  *keys = {j["app_key"], j["sign_key"]};
  if (!IsKey(keys->app_key, 32) || !IsKey(keys->sign_key, 28))
    return *error = path.string() + ": keys of 32 and 28 letters and digits wanted", false;
  return true;
}

std::string Md5Upper(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::string CanonicalJson(const std::multimap<std::string, std::string>& params) {
  if (params.empty()) return "";
  std::string out = "{";
  for (const auto& [name, value] : params) {
    if (out.size() > 1) out += ',';
    Escape(name, &out);
    out += ':';
    Escape(value, &out);
  }
  return out + "}";
}

bool QuerySignIsGood(const httplib::Request& req, const Keys& keys) {
  std::multimap<std::string, std::string> params(req.params.begin(), req.params.end());
  auto sign = params.find("sign");
  if (sign == params.end() || params.count("sign") != 1) return false;
  std::string given = sign->second;
  params.erase(sign);
  return given == Md5Upper(CanonicalJson(params) + keys.sign_key);
}

bool PairsSignIsGood(std::map<std::string, std::string> pairs, const std::string& key) {
  auto sign = pairs.find("sign");
  if (sign == pairs.end()) return false;
  std::string given = sign->second, text;
  pairs.erase(sign);
  for (const auto& [k, v] : pairs) text += k + "=" + v + "&";
  return given == Md5Upper(text + "key=" + key);
}

std::map<std::string, std::string> QueryPairs(const httplib::Request& req) {
  std::map<std::string, std::string> pairs;
  for (const auto& [k, v] : req.params)
    if (!pairs.emplace(k, v).second) pairs["sign"] = "";  // a repeated key never passes
  return pairs;
}

void AnswerBadSign(httplib::Response& res, int status) {
  res.status = status;
  res.set_header(kResultHeader, "bad-sign");
  res.set_content(R"({"code":401,"msg":"sign error"})", "application/json");
}

}  // namespace maker
