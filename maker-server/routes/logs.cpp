// The log family: download reports (DIR/downloadlogs.jsonl), checked against the download token
// of DIR/config.json and signed with the application key; crash report forms (DIR/crashes.jsonl)
// and their minidumps (DIR/dumps/).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "server.h"

namespace maker {
namespace {

using nlohmann::json;

constexpr size_t kMaxReport = 64 * 1024;
constexpr size_t kMaxDump = 1024 * 1024;

void DownloadLogs(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  static std::mutex lock;
  if (req.body.size() > kMaxReport) return res.status = 413, void();
  if (!DownloadTokenIsGood(context, req)) return AnswerBadToken(res);
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.value("data", json()).is_string() || !body.value("sign", json()).is_string() ||
      body["sign"] != Md5Upper(body["data"].get<std::string>() + context.keys.app_key))
    return AnswerBadSign(res);
  json line = {{"source_sys", body.value("source_sys", json())},
               {"user_agent", req.get_header_value("User-Agent")},
               {"data", json::parse(body["data"].get<std::string>(), nullptr, false)}};
  std::lock_guard<std::mutex> hold(lock);
  std::ofstream out(context.data / "downloadlogs.jsonl", std::ios::app);
  out << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  res.set_content(out ? R"({"code":200,"msg":"ok"})" : R"({"code":500,"msg":"not stored"})", "application/json");
}

// A crash report form: exception, mcode, uid, vform, one line each in DIR/crashes.jsonl; the
// answer is DIR/crash-answer.txt as it stands when a test lays one down.
void CrashReport(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  static std::mutex lock;
  static int reports = 0;
  if (req.body.size() > kMaxReport) return res.status = 413, void();
  json line = json::object();
  for (const auto& [name, value] : req.params) line[name] = value;
  std::lock_guard<std::mutex> hold(lock);
  std::ofstream out(context.data / "crashes.jsonl", std::ios::app);
  out << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  if (!out) return res.status = 500, void();
  ++reports;
  if (std::optional<std::string> scripted = ReadDataFile(context, "crash-answer.txt", req))
    return res.set_content(*scripted, "text/plain; charset=utf-8");
  res.set_content("report " + std::to_string(reports) + " received", "text/plain; charset=utf-8");
}

// A plain file name of letters, digits, ".", "-" and "_" ending in ".dmp": it never leaves DIR/dumps.
bool IsDumpName(const std::string& name) {
  auto plain = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; };
  return name.size() > 4 && name.size() <= 128 && name[0] != '.' && name.ends_with(".dmp") &&
         std::all_of(name.begin(), name.end(), plain);
}

// A crash's minidump, the body as sent, stored as DIR/dumps/<name>.
void Dump(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  if (req.body.size() > kMaxDump) return res.status = 413, void();
  std::string name = req.get_param_value("name");
  if (!IsDumpName(name)) return res.status = 400, void();
  std::error_code error;
  std::filesystem::create_directories(context.data / "dumps", error);
  std::ofstream out(context.data / "dumps" / name, std::ios::binary | std::ios::trunc);
  out.write(req.body.data(), static_cast<std::streamsize>(req.body.size()));
  out.close();
  if (!out) return res.status = 500, void();
  res.set_content("dump " + name + " received", "text/plain; charset=utf-8");
}

}  // namespace

void RegisterLogs(httplib::Server& server, const ServerContext& context) {
  server.Post("/DoLoadLog.php",
              [&context](const httplib::Request& req, httplib::Response& res) { CrashReport(context, req, res); });
  server.Post("/dumps", [&context](const httplib::Request& req, httplib::Response& res) { Dump(context, req, res); });
  server.Post("/logs/resource/downloadlogs",
              [&context](const httplib::Request& req, httplib::Response& res) { DownloadLogs(context, req, res); });
}

}  // namespace maker
