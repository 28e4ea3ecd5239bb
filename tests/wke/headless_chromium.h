// Debian's Chromium, headless, as the oracle of what the engine lays out: one browser for many
// pages, driven through its DevTools protocol over its debugging pipe (no port, no network beyond
// the pages).
#pragma once
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qx::test {

class HeadlessChromium {
 public:
  static constexpr const char* kProgram = "/usr/bin/chromium";

  // Starts kProgram, in a process group of its own, with a new profile in a temporary folder and the project's fonts;
  // it accepts only the server certificate whose public key hashes (SHA-256, base64) to
  // `trustedKey`. Throws std::runtime_error when it does not come up.
  explicit HeadlessChromium(const std::string& trustedKey);
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  // Loads `url` in a viewport of width x height CSS pixels (no scroll bars), waits for its load
  // event, then answers what `script` (an expression) gives as text; with `shot`, also writes a
  // PNG of the viewport there. Throws std::runtime_error on a failed load or a script error.
  std::string Probe(const std::string& url, int width, int height, const std::string& script,
                    const std::string& shot = "");

  // The base64 SHA-256 of a PEM certificate's public key, as the trusted key above.
  static std::string KeyHash(const std::string& certificatePem);

 private:
  nlohmann::json Call(const std::string& method, const nlohmann::json& params = nlohmann::json::object());
  nlohmann::json Next();  // the next message, waiting at most the protocol's time-out
  void Stop();            // closes the browser (its group killed when it does not go) and removes its profile

  pid_t pid_ = -1;
  int socket_ = -1;  // the browser's peer is both its descriptors 3 and 4
  std::string profile_;
  std::string session_;
  std::string pending_;  // bytes read past the last message
  std::vector<nlohmann::json> events_;
  int nextId_ = 0;
};

}  // namespace qx::test
