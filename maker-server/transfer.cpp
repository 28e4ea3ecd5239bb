#include "transfer.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <vector>

#include "faults.h"
#include "keys.h"
#include "stop.h"

namespace maker {
namespace {

using httplib::DataSink;
using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

struct Transfer {
  Faults faults;
  bool dropped = false;
  bool cut = false;
  uint64_t sent = 0;
  std::chrono::steady_clock::time_point firstByte;
};

// The request being served on this worker thread, from the pre-routing hook to the
// post-routing hook; empty when the library answered without routing.
thread_local std::shared_ptr<Transfer> t_current;

std::vector<std::pair<std::regex, httplib::Server::Handler>>& MalformedRangeRoutes() {
  static std::vector<std::pair<std::regex, httplib::Server::Handler>> routes;
  return routes;
}

// Lets `sink` see `piece` bytes no sooner than `slow` bytes per second allow.
bool Throttle(Transfer& t, uint64_t piece) {
  if (!t.faults.slow) return true;
  if (t.sent == 0) t.firstByte = std::chrono::steady_clock::now();
  auto due = t.firstByte + std::chrono::microseconds((t.sent + piece) * 1000000 / *t.faults.slow);
  return WaitUntil(due);
}

uint64_t ResourceOffset(const Response& res) {
  // "bytes a-b/SIZE": the body starts at a.
  std::string range = res.get_header_value("Content-Range");
  if (range.rfind("bytes ", 0) != 0) return 0;
  return std::strtoull(range.c_str() + 6, nullptr, 10);
}

// Puts the body behind a provider, so that every answer is counted and faulted the same way.
void BodyToProvider(Response& res) {
  auto body = std::make_shared<std::string>(std::move(res.body));
  res.body.clear();
  res.content_length_ = body->size();
  res.is_chunked_content_provider_ = false;
  res.content_provider_ = [body](size_t offset, size_t length, DataSink& sink) {
    return sink.write(body->data() + offset, std::min<size_t>(length, 64 * 1024));
  };
}

// Wraps the provider: counts the bytes that reach the client and applies cut, corrupt, slow
// and chunked.
void WrapProvider(Response& res, std::shared_ptr<Transfer> t) {
  const uint64_t base = ResourceOffset(res);
  const uint64_t total = res.content_length_;
  const bool chunked = t->faults.chunked && total > 0;
  if (chunked) {
    res.headers.erase("Content-Length");
    res.set_header("Transfer-Encoding", "chunked");
    res.content_length_ = 0;
    res.is_chunked_content_provider_ = true;
  }
  auto inner = res.content_provider_;
  res.content_provider_ = [inner, t, base, total, chunked](size_t offset, size_t length, DataSink& sink) {
    if (chunked) {
      if (offset >= total) {
        sink.done();
        return true;
      }
      length = total - offset;
    }
    const Faults& f = t->faults;
    uint64_t pos = offset;
    DataSink mid;
    mid.is_writable = [&] { return sink.is_writable(); };
    mid.done = [&] { sink.done(); };
    mid.write = [&](const char* data, size_t n) -> bool {
      std::string patched;
      if (f.corrupt && *f.corrupt >= base + pos && *f.corrupt < base + pos + n) {
        patched.assign(data, n);
        patched[*f.corrupt - base - pos] ^= static_cast<char>(0xFF);
        data = patched.data();
      }
      while (n > 0) {
        uint64_t piece = n;
        if (f.cut) {
          if (t->sent >= *f.cut) {
            t->cut = true;
            return false;
          }
          piece = std::min<uint64_t>(piece, *f.cut - t->sent);
        }
        if (f.slow) piece = std::min<uint64_t>(piece, std::max<uint64_t>(1, *f.slow / 10));
        if (!Throttle(*t, piece)) return false;
        if (!sink.write(data, piece)) return false;
        t->sent += piece;
        pos += piece;
        data += piece;
        n -= piece;
      }
      return true;
    };
    bool ok = inner(offset, length, mid);
    if (t->cut) return false;
    if (ok && chunked && pos >= total) sink.done();
    return ok;
  };
}

HandlerResponse PreRouting(const ServerContext& context, const Request& constReq, Response& res) {
  // The library hands over the request it owns; faults take their keys out of it, and ranges
  // are applied by the routes themselves, never a second time by the library.
  auto& req = const_cast<Request&>(constReq);
  req.ranges.clear();
  auto t = std::make_shared<Transfer>();
  t_current = t;
  std::string error;
  if (!TakeFaults(req, context.data, &t->faults, &error)) {
    t->faults = Faults{};
    res.status = 400;
    res.set_content(error + "\n", "text/plain");
    return HandlerResponse::Handled;
  }
  const Faults& f = t->faults;
  if (f.delayMs && !WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(*f.delayMs))) {
    res.status = 503;
    return HandlerResponse::Handled;
  }
  if (f.drop) {
    t->dropped = true;
    if (req.ssl) shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
    res.status = 500;
    return HandlerResponse::Handled;
  }
  if (f.status) {
    res.status = *f.status;
    res.set_content("status " + std::to_string(*f.status) + "\n", "text/plain");
    if (!f.location.empty()) res.set_header("Location", f.location);
    return HandlerResponse::Handled;
  }
  return HandlerResponse::Unhandled;
}

// The library refused the Range header before routing: serve the request as the routes that
// asked for it would, with the faults of the query.
bool RouteMalformedRange(const ServerContext& context, const Request& constReq, Response& res) {
  if (res.status != 416 || !constReq.has_header("Range") || (constReq.method != "GET" && constReq.method != "HEAD"))
    return false;
  auto& req = const_cast<Request&>(constReq);
  const httplib::Server::Handler* handler = nullptr;
  for (const auto& [pattern, h] : MalformedRangeRoutes())
    if (std::regex_match(req.path, req.matches, pattern)) {
      handler = &h;
      break;
    }
  if (!handler) return false;
  res.status = -1;
  res.headers.erase("Content-Length");
  if (PreRouting(context, req, res) == HandlerResponse::Unhandled) (*handler)(req, res);
  if (res.status == -1) res.status = 200;
  // What the library does for a routed answer before this hook.
  size_t length = res.body.empty() ? res.content_length_ : res.body.size();
  res.headers.erase("Content-Length");
  res.set_header("Content-Length", std::to_string(length));
  return true;
}

void PostRouting(const ServerContext& context, RequestLog& log, const Request& req, Response& res) {
  if (!t_current) RouteMalformedRange(context, req, res);
  std::shared_ptr<Transfer> t = std::move(t_current);
  t_current.reset();
  if (!t) t = std::make_shared<Transfer>();

  const bool head = req.method == "HEAD";
  const bool hasBody = !head && !t->dropped && (!res.body.empty() || res.content_provider_);
  if (hasBody) {
    if (!res.body.empty()) BodyToProvider(res);
    WrapProvider(res, t);
  }
  LogEntry entry;
  entry.method = req.method;
  entry.target = req.target;
  entry.range = req.get_header_value("Range");
  entry.status = t->dropped ? 0 : res.status;
  // A route's own verdict (a refused signature) replaces "ok"; the header goes no further.
  std::string verdict = res.get_header_value(kResultHeader);
  res.headers.erase(kResultHeader);
  // Runs when the library is done with the response, so the outcome is known.
  auto inner = std::move(res.content_provider_resource_releaser_);
  res.content_provider_resource_releaser_ = [inner, t, entry, hasBody, verdict, &log](bool success) mutable {
    if (inner) inner(success);
    entry.sent = t->sent;
    entry.result = t->dropped ? "dropped" : t->cut ? "cut" : hasBody && !success ? "client-closed" : "ok";
    if (entry.result == "ok" && !verdict.empty()) entry.result = verdict;
    log.Write(entry);
  };
}

}  // namespace

void ServeMalformedRanges(const std::string& pattern, httplib::Server::Handler handler) {
  MalformedRangeRoutes().emplace_back(std::regex(pattern), std::move(handler));
}

void InstallTransferLayer(httplib::Server& server, const ServerContext& context, RequestLog& log) {
  server.set_pre_routing_handler(
      [&context](const Request& req, Response& res) { return PreRouting(context, req, res); });
  server.set_post_routing_handler(
      [&context, &log](const Request& req, Response& res) { PostRouting(context, log, req, res); });
}

}  // namespace maker
