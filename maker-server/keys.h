// The keys that signed requests are checked with: DIR/keys.json, made at first start (0600).
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include <httplib.h>

namespace maker {

struct Keys {
  std::string app_key;   // 32 letters and digits
  std::string sign_key;  // 28 letters and digits
};

// Reads DIR/keys.json, making it with new random keys when it is absent; false with the reason
// when it cannot be read or made, or holds keys of the wrong form.
bool PrepareKeys(const std::filesystem::path& data, Keys* keys, std::string* error);

// 32 upper-case hex digits of MD5.
std::string Md5Upper(const std::string& bytes);
// Compact JSON of a flat text map, keys in byte order, escaping only the quote, the backslash
// and \b \f \n \r \t (the client's writer); empty for an empty map.
std::string CanonicalJson(const std::multimap<std::string, std::string>& params);

// The query's sign against the compact JSON of the other parameters and the signing key.
bool QuerySignIsGood(const httplib::Request& req, const Keys& keys);

// "k=v&...&key=KEY" over the pairs in key order, sign left out, against the pairs' sign.
bool PairsSignIsGood(std::map<std::string, std::string> pairs, const std::string& key);
// The query's (or a URL-encoded form's) parameters; a repeated key empties the sign.
std::map<std::string, std::string> QueryPairs(const httplib::Request& req);

// Answers {"code":401,"msg":"sign error"} and marks the request bad-sign in the request log.
void AnswerBadSign(httplib::Response& res, int status = 200);
// How a route tells the request log an outcome other than the transfer's.
extern const char kResultHeader[];

}  // namespace maker
