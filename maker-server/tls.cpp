#include "tls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace maker {
namespace {

namespace fs = std::filesystem;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

constexpr long kHour = 3600;
constexpr int kValidDays = 365;

Key NewKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// A certificate for `key`, signed by `issuerKey` under `issuer` (self-signed when null),
// valid from an hour ago for a year.
Cert NewCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
             const std::vector<std::pair<int, const char*>>& extensions) {
  Cert cert(X509_new(), X509_free);
  if (!cert || !X509_set_version(cert.get(), 2)) return Cert(nullptr, X509_free);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kHour);
  X509_time_adj_ex(X509_getm_notAfter(cert.get()), kValidDays, -kHour, nullptr);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert.get(), key);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert.get(), ext, -1)) {
      X509_EXTENSION_free(ext);
      return Cert(nullptr, X509_free);
    }
    X509_EXTENSION_free(ext);
  }
  if (!X509_sign(cert.get(), issuerKey, EVP_sha256())) return Cert(nullptr, X509_free);
  return cert;
}

// Writes `write`'s output to `path` with `mode` (whatever the umask), by a rename.
template <typename Fn>
bool WriteFile(const fs::path& path, mode_t mode, Fn write, std::string* error) {
  fs::path temp = path.string() + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0 || fchmod(fd, mode) != 0) {
    *error = "cannot write " + temp.string() + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  FILE* f = fdopen(fd, "w");
  bool ok = f && write(f) == 1;
  ok = f && std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path.string();
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool MakeFiles(const fs::path& dir, std::string* error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return *error = "cannot make " + dir.string() + ": " + ec.message(), false;
  Key caKey = NewKey(), serverKey = NewKey();
  if (!caKey || !serverKey) return *error = "cannot make EC P-256 keys", false;
  Cert ca = NewCert(caKey.get(), "QX Test CA", nullptr, caKey.get(),
                    {{NID_basic_constraints, "critical,CA:TRUE"},
                     {NID_key_usage, "critical,keyCertSign,cRLSign"},
                     {NID_subject_key_identifier, "hash"}});
  if (!ca) return *error = "cannot make the CA certificate", false;
  Cert server = NewCert(serverKey.get(), "localhost", ca.get(), caKey.get(),
                        {{NID_basic_constraints, "critical,CA:FALSE"},
                         {NID_key_usage, "critical,digitalSignature"},
                         {NID_ext_key_usage, "serverAuth"},
                         {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"},
                         {NID_subject_key_identifier, "hash"},
                         {NID_authority_key_identifier, "keyid:always"}});
  if (!server) return *error = "cannot make the server certificate", false;
  // The CA key dies with this function: nothing else can ever be signed by this CA.
  return WriteFile(
             dir / "server.key", 0600,
             [&](FILE* f) { return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); },
             error) &&
         WriteFile(
             dir / "server.pem", 0644, [&](FILE* f) { return PEM_write_X509(f, server.get()); }, error) &&
         WriteFile(
             dir / "ca.pem", 0644, [&](FILE* f) { return PEM_write_X509(f, ca.get()); }, error);
}

Cert ReadCert(const fs::path& path) {
  FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return Cert(nullptr, X509_free);
  Cert cert(PEM_read_X509(f, nullptr, nullptr, nullptr), X509_free);
  std::fclose(f);
  return cert;
}

std::string CheckDates(X509* cert, const std::string& name) {
  if (X509_cmp_current_time(X509_get0_notAfter(cert)) <= 0) return name + " has expired";
  if (X509_cmp_current_time(X509_get0_notBefore(cert)) >= 0) return name + " is not valid yet";
  return "";
}

bool CheckFiles(const fs::path& dir, std::string* error) {
  Cert ca = ReadCert(dir / "ca.pem"), server = ReadCert(dir / "server.pem");
  if (!ca) return *error = "ca.pem holds no certificate", false;
  if (!server) return *error = "server.pem holds no certificate", false;
  FILE* f = std::fopen((dir / "server.key").c_str(), "re");
  Key key(f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
  if (f) std::fclose(f);
  if (!key) return *error = "server.key holds no private key", false;
  for (auto [cert, name] : {std::pair{ca.get(), "ca.pem"}, std::pair{server.get(), "server.pem"}})
    if (auto why = CheckDates(cert, name); !why.empty()) return *error = why, false;
  if (X509_check_private_key(server.get(), key.get()) != 1)
    return *error = "server.key does not belong to server.pem", false;
  return true;
}

}  // namespace

bool PrepareTls(const fs::path& dir, std::string* error) {
  const char* names[] = {"ca.pem", "server.pem", "server.key"};
  std::vector<std::string> present, missing;
  for (const char* name : names) (fs::exists(dir / name) ? present : missing).push_back(name);
  if (present.empty()) return MakeFiles(dir, error);
  if (!missing.empty()) {
    *error = dir.string() + " lacks " + missing[0] + " while it holds " + present[0];
    return false;
  }
  if (!CheckFiles(dir, error)) {
    *error = dir.string() + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace maker
