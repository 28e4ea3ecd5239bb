// /echo, any method: what arrived, as JSON, so that tests can see a client's request.
#include <openssl/evp.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "server.h"

namespace maker {
namespace {

class Md5 {
 public:
  Md5() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr); }
  void Update(const char* data, size_t n) {
    length_ += n;
    EVP_DigestUpdate(ctx_.get(), data, n);
  }
  uint64_t Length() const { return length_; }
  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &n);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < n; ++i) {
      hex += kHex[digest[i] >> 4];
      hex += kHex[digest[i] & 15];
    }
    return hex;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
  uint64_t length_ = 0;
};

nlohmann::json Describe(const httplib::Request& req) {
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& [name, value] : req.headers) {
    // The library adds the peer's and its own address as headers; they did not arrive.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
    headers.push_back({{"name", name}, {"value", value}});
  }
  return {{"method", req.method}, {"target", req.target}, {"headers", headers}};
}

void Answer(httplib::Response& res, const nlohmann::json& echo) {
  res.status = 200;
  res.set_content(echo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", "application/json");
}

void EchoBody(const httplib::Request& req, httplib::Response& res) {
  nlohmann::json echo = Describe(req);
  Md5 md5;
  md5.Update(req.body.data(), req.body.size());
  echo["body"] = {{"length", md5.Length()}, {"md5", md5.Hex()}};
  echo["parts"] = nlohmann::json::array();
  Answer(res, echo);
}

// Bodies are read as they stream in; a multipart body is split into its parts by the
// library, so only the parts are described: its raw bytes are never handed over.
void EchoStream(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
  nlohmann::json echo = Describe(req);
  nlohmann::json parts = nlohmann::json::array();
  if (req.is_multipart_form_data()) {
    std::vector<Md5> digests;
    reader(
        [&](const httplib::MultipartFormData& part) {
          parts.push_back({{"name", part.name}, {"filename", part.filename}, {"content_type", part.content_type}});
          digests.emplace_back();
          return true;
        },
        [&](const char* data, size_t n) {
          digests.back().Update(data, n);
          return true;
        });
    for (size_t i = 0; i < parts.size(); ++i) {
      parts[i]["length"] = digests[i].Length();
      parts[i]["md5"] = digests[i].Hex();
    }
    echo["body"] = nullptr;
  } else {
    Md5 md5;
    reader([&](const char* data, size_t n) {
      md5.Update(data, n);
      return true;
    });
    echo["body"] = {{"length", md5.Length()}, {"md5", md5.Hex()}};
  }
  echo["parts"] = parts;
  Answer(res, echo);
}

}  // namespace

void RegisterEcho(httplib::Server& server, const ServerContext&) {
  const std::string pattern = "/echo";
  server.Get(pattern, EchoBody);
  server.Options(pattern, EchoBody);
  server.Post(pattern, EchoBody);
  server.Put(pattern, EchoBody);
  server.Patch(pattern, EchoBody);
  server.Delete(pattern, EchoBody);
  server.Post(pattern, EchoStream);
  server.Put(pattern, EchoStream);
  server.Patch(pattern, EchoStream);
  server.Delete(pattern, EchoStream);
}

}  // namespace maker
