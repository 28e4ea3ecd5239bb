// maker-server: the maker's HTTPS API on loopback, for tests and the out-of-the-box run.
#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <thread>

#include "plain.h"
#include "request_log.h"
#include "server.h"
#include "stop.h"
#include "tls.h"
#include "transfer.h"

namespace {

namespace fs = std::filesystem;

// A loopback address to bind.
struct Listen {
  std::string host;     // as bound: 127.x.y.z or ::1
  std::string display;  // as printed: 127.x.y.z or [::1]
  int port = -1;
};

struct Options {
  fs::path data;
  Listen https;
  Listen http;  // port -1: no plain listener
  fs::path tls;
  fs::path log;
};

int Fail(const std::string& why) {
  std::fprintf(stderr, "maker-server: %s\n", why.c_str());
  return 2;
}

// HOST:PORT with HOST in 127.0.0.0/8 or [::1]: nothing beyond this machine can connect.
bool ParseListen(const std::string& option, const std::string& text, Listen* o, std::string* error) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return *error = option + " wants HOST:PORT", false;
  std::string host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host == "[::1]") {
    o->host = "::1";
  } else {
    in_addr addr{};
    if (inet_pton(AF_INET, host.c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127)
      return *error = option + ": " + host + " is not a loopback address", false;
    o->host = host;
  }
  o->display = host;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), o->port);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || o->port < 0 || o->port > 65535)
    return *error = option + ": bad port " + port, false;
  return true;
}

const char kUsage[] =
    "usage: maker-server --data DIR --listen HOST:PORT [--http HOST:PORT] [--tls TLSDIR] [--log FILE]";

bool ParseArgs(int argc, char** argv, Options* o, std::string* error) {
  const std::string usage = kUsage;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return *error = usage, false;
    std::string value = argv[++i];
    if (arg == "--data")
      o->data = value;
    else if (arg == "--tls")
      o->tls = value;
    else if (arg == "--log")
      o->log = value;
    else if (arg == "--listen" || arg == "--http") {
      if (!ParseListen(arg, value, arg == "--listen" ? &o->https : &o->http, error)) return false;
    } else
      return *error = usage, false;
  }
  if (o->data.empty() || o->https.port < 0) return *error = usage, false;
  if (!fs::is_directory(o->data)) return *error = o->data.string() + " is not a folder", false;
  if (o->tls.empty()) o->tls = o->data / "tls";
  if (o->log.empty()) o->log = o->data / "requests.log";
  return true;
}

// SO_REUSEPORT (the library's default) would let a second server share a busy port.
void OwnThePort(httplib::Server& server) {
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

// The port bound (a free one for port 0), or -1.
int Bind(httplib::Server& server, const Listen& at) {
  if (at.port == 0) return server.bind_to_any_port(at.host);
  return server.bind_to_port(at.host, at.port) ? at.port : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::printf(
        "%s\nServes the maker's HTTPS API from DIR on loopback until SIGTERM or SIGINT; its routes are "
        "listed in maker-server/README.md. --http adds a plain-HTTP listener on loopback whose GET / "
        "answers \"ok\" (a network probe's target).\n",
        kUsage);
    return 0;
  }
  Options o;
  std::string error;
  if (!ParseArgs(argc, argv, &o, &error)) return Fail(error);

  // Stop signals are taken by one thread; every other thread inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that hangs up makes a write fail, not the process die.
  signal(SIGPIPE, SIG_IGN);

  if (!maker::PrepareTls(o.tls, &error)) return Fail("tls: " + error);
  maker::RequestLog log;
  if (!log.Open(o.log, &error)) return Fail(error);
  httplib::SSLServer server((o.tls / "server.pem").c_str(), (o.tls / "server.key").c_str());
  if (!server.is_valid()) return Fail("tls: the TLS library refused " + o.tls.string());

  OwnThePort(server);
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_keep_alive_timeout(2);
  // A loopback client is slow only when its machine is busy (a sanitizer build on a loaded CI),
  // most of all while it checks our chain against its roots in the TLS handshake. The library's
  // 5 s per read hung up on such clients; a client's own connect time-out (WinINet's 60 s) decides
  // instead. A stop ends the connections, so it never waits that long.
  server.set_read_timeout(60);
  // A small reply goes in more than one segment: without this each later one waits for the
  // client's delayed acknowledgement, about 40 ms per token or configuration request.
  server.set_tcp_nodelay(true);

  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  maker::ServerContext context{o.data, o.data / "files", {}, program.parent_path() / "maker-pages"};
  if (!maker::PrepareKeys(o.data, &context.keys, &error)) return Fail("keys: " + error);
  maker::InstallTransferLayer(server, context, log);
  for (size_t i = 0; i < maker::kRouteFamilyCount; ++i) maker::kRouteFamilies[i].registerFamily(server, context);

  int port = Bind(server, o.https);
  if (port <= 0) return Fail("cannot listen on " + o.https.display + ":" + std::to_string(o.https.port));
  httplib::Server plain;
  int plainPort = -1;
  if (o.http.port >= 0) {
    OwnThePort(plain);
    plain.new_task_queue = [] { return new httplib::ThreadPool(4); };
    maker::RegisterPlain(plain, log);
    plainPort = Bind(plain, o.http);
    if (plainPort <= 0) return Fail("cannot listen on " + o.http.display + ":" + std::to_string(o.http.port));
  }
  std::printf("listening https://%s:%d\n", o.https.display.c_str(), port);
  if (plainPort > 0) std::printf("http http://%s:%d/\n", o.http.display.c_str(), plainPort);
  std::fflush(stdout);
  std::thread plainLoop;
  if (plainPort > 0) plainLoop = std::thread([&plain] { plain.listen_after_bind(); });

  std::atomic<bool> done{false};
  std::atomic<bool> signalled{false};
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    if (done) return;
    signalled = true;
    maker::RequestStop();
    // A stop before the accept loop runs would be lost.
    // The plain loop started first; it is running unless it failed at once.
    const auto plainDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((!server.is_running() ||
            (plainLoop.joinable() && !plain.is_running() && std::chrono::steady_clock::now() < plainDeadline)) &&
           !done)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.stop();
    plain.stop();
    maker::EndConnections();
  });
  server.listen_after_bind();
  done = true;
  if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  plain.stop();
  if (plainLoop.joinable()) plainLoop.join();
  return signalled ? 0 : Fail("the accept loop ended");
}
