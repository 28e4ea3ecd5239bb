// POST /Index/Driver/list: driver packages (DIR/drivers.json, by hardware id) for a signed body.
// The signature covers the body without "sign" and "device_arr". DIR/drivers-reply.json, when
// present, is answered instead of a built reply (tests of replies of the wrong shape).
#include <nlohmann/json.hpp>

#include "server.h"

namespace maker {
namespace {

using nlohmann::json;

bool BodySignIsGood(json body, const Keys& keys) {
  if (!body.contains("sign") || !body["sign"].is_string()) return false;
  std::string given = body["sign"];
  body.erase("sign");
  body.erase("device_arr");
  return given == Md5Upper(body.dump(-1, ' ', false, json::error_handler_t::replace) + keys.sign_key);
}

// Every hardware id of every device object that the list knows.
json Packages(const json& body, const json& drivers) {
  json data = json::object();
  if (!body.contains("device_arr") || !body["device_arr"].is_array()) return data;
  for (const json& device : body["device_arr"]) {
    if (!device.is_object() || !device.contains("hardware_ids") || !device["hardware_ids"].is_array()) continue;
    for (const json& id : device["hardware_ids"])
      if (id.is_string() && drivers.contains(id.get<std::string>()))
        data[id.get<std::string>()] = drivers[id.get<std::string>()];
  }
  return data;
}

}  // namespace

void RegisterDrivers(httplib::Server& server, const ServerContext& context) {
  server.Post("/Index/Driver/list", [&context](const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !BodySignIsGood(body, context.keys)) return AnswerBadSign(res);
    // A reply laid down by a test, answered as it is.
    if (std::optional<std::string> canned = ReadDataFile(context, "drivers-reply.json", req))
      return res.set_content(*canned, "application/json");
    std::optional<std::string> text = ReadDataFile(context, "drivers.json", req);
    json drivers = text ? json::parse(*text, nullptr, false) : json();
    if (!drivers.is_object()) {
      res.status = 500;
      return res.set_content(R"({"code":500,"msg":"no driver list"})", "application/json");
    }
    json reply = {{"code", 200}, {"msg", "ok"}, {"result", json::array({{{"data", Packages(body, drivers)}}})}};
    res.set_content(reply.dump(), "application/json");
  });
}

}  // namespace maker
