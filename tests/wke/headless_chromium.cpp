#include "headless_chromium.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "test_paths.h"

extern char** environ;

namespace qx::test {
namespace {

// A page of the local server loads in well under this; a browser that says nothing for longer
// is stuck.
constexpr int kQuietMs = 30000;

// Chromium's own start-up asks the network for nothing with these, and keeps its profile away
// from the user's.
const char* const kFlags[] = {"--headless",
                              "--no-sandbox",
                              "--disable-gpu",
                              "--disable-quic",
                              "--no-first-run",
                              "--disable-background-networking",
                              "--disable-component-update",
                              "--disable-sync",
                              "--hide-scrollbars",
                              "--remote-debugging-pipe"};

// A descriptor out of the range 0-9, so that the browser's 3 and 4 can be set from it.
int High(int fd) {
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return high;
}

std::string Base64Decode(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) throw std::runtime_error("chromium: a picture that is not base64");
  size_t pad = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace

HeadlessChromium::HeadlessChromium(const std::string& trustedKey) {
  char profile[] = "/tmp/qxchromium-XXXXXX";
  if (!mkdtemp(profile)) throw std::runtime_error("chromium: no profile folder");
  profile_ = profile;
  // One socket both ways: the browser reads its descriptor 3 and writes its 4, both this end's
  // peer; a socket, unlike a pipe, lets a write to a browser that has gone fail without SIGPIPE.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    Stop();
    throw std::runtime_error("chromium: no socket");
  }
  socket_ = High(ends[0]);
  const int child = High(ends[1]);
  std::vector<std::string> args = {kProgram};
  args.insert(args.end(), std::begin(kFlags), std::end(kFlags));
  args.push_back("--user-data-dir=" + profile_);
  args.push_back("--ignore-certificate-errors-spki-list=" + trustedKey);
  args.push_back("about:blank");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"FONTCONFIG_FILE=" + SourceDir() + "/platform/soui/fonts/fonts.conf"};
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("FONTCONFIG_FILE=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, child, 3);
  posix_spawn_file_actions_adddup2(&actions, child, 4);
  // Its own group: the browser's helpers (zygote, renderers) go with it when it has to be killed.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(child);
  if (spawned != 0) {
    pid_ = -1;
    Stop();
    throw std::runtime_error(std::string("chromium: ") + kProgram + " does not start: " + std::strerror(spawned));
  }
  try {
    nlohmann::json targets = Call("Target.getTargets");
    std::string page;
    for (const auto& t : targets["targetInfos"])
      if (t["type"] == "page") page = t["targetId"];
    if (page.empty()) throw std::runtime_error("chromium: no page");
    session_ = Call("Target.attachToTarget", {{"targetId", page}, {"flatten", true}})["sessionId"];
    Call("Page.enable");
  } catch (...) {
    Stop();
    throw;
  }
}

HeadlessChromium::~HeadlessChromium() { Stop(); }

void HeadlessChromium::Stop() {
  if (pid_ > 0) {
    try {
      session_.clear();
      Call("Browser.close");
    } catch (const std::exception&) {
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  pid_ = -1;
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  std::error_code ec;
  if (!profile_.empty()) std::filesystem::remove_all(profile_, ec);
  profile_.clear();
}

nlohmann::json HeadlessChromium::Next() {
  for (;;) {
    const size_t end = pending_.find('\0');
    if (end != std::string::npos) {
      nlohmann::json message = nlohmann::json::parse(pending_.substr(0, end), nullptr, false);
      pending_.erase(0, end + 1);
      if (message.is_discarded()) throw std::runtime_error("chromium: a message that is not JSON");
      return message;
    }
    pollfd p{socket_, POLLIN, 0};
    if (poll(&p, 1, kQuietMs) <= 0) throw std::runtime_error("chromium: no answer");
    char buffer[65536];
    const ssize_t n = read(socket_, buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error("chromium: the browser went away");
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

nlohmann::json HeadlessChromium::Call(const std::string& method, const nlohmann::json& params) {
  const int id = ++nextId_;
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
  if (!session_.empty()) message["sessionId"] = session_;
  std::string text = message.dump();
  text += '\0';
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = send(socket_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("chromium: cannot write to the browser");
    done += static_cast<size_t>(n);
  }
  for (;;) {
    nlohmann::json answer = Next();
    if (!answer.contains("id")) {
      events_.push_back(std::move(answer));
      continue;
    }
    if (answer["id"] != id) continue;
    if (answer.contains("error")) throw std::runtime_error("chromium: " + method + ": " + answer["error"].dump());
    return answer["result"];
  }
}

std::string HeadlessChromium::Probe(const std::string& url, int width, int height, const std::string& script,
                                    const std::string& shot) {
  Call("Emulation.setDeviceMetricsOverride",
       {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
  events_.clear();
  nlohmann::json navigated = Call("Page.navigate", {{"url", url}});
  if (navigated.contains("errorText")) throw std::runtime_error("chromium: " + url + ": " + navigated.dump());
  auto loaded = [&] {
    for (const auto& e : events_)
      if (e.value("method", "") == "Page.loadEventFired") return true;
    return false;
  };
  while (!loaded()) events_.push_back(Next());
  nlohmann::json value = Call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}});
  if (value.contains("exceptionDetails")) throw std::runtime_error("chromium: the script failed: " + value.dump());
  if (!shot.empty()) {
    std::string png = Base64Decode(Call("Page.captureScreenshot", {{"format", "png"}})["data"]);
    std::ofstream(shot, std::ios::binary) << png;
  }
  const nlohmann::json& result = value["result"]["value"];
  return result.is_string() ? result.get<std::string>() : result.dump();
}

std::string HeadlessChromium::KeyHash(const std::string& certificatePem) {
  BIO* bio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
  X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (!cert) throw std::runtime_error("chromium: no certificate to trust");
  unsigned char* der = nullptr;
  const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  X509_free(cert);
  if (n <= 0) throw std::runtime_error("chromium: the certificate has no key");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(n), digest);
  OPENSSL_free(der);
  unsigned char text[64];
  const int length = EVP_EncodeBlock(text, digest, sizeof digest);
  return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(length));
}

}  // namespace qx::test
