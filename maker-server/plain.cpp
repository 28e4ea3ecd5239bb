#include "plain.h"

namespace maker {

void RegisterPlain(httplib::Server& server, RequestLog& log) {
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.set_logger([&log](const httplib::Request& req, const httplib::Response& res) {
    LogEntry entry;
    entry.method = req.method;
    entry.target = req.target;
    entry.status = res.status;
    entry.sent = res.body.size();
    entry.result = "ok";
    log.Write(entry);
  });
}

}  // namespace maker
