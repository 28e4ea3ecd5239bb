#include "qx/trust.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "qx/hostfile.h"

namespace qx::trust {
namespace {

namespace fs = std::filesystem;

std::string Folder(const std::string& root) { return root + "/trust"; }

bool Read(const std::string& path, std::string* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *data = ss.str();
  return true;
}

using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// The first certificate of a PEM text; null when there is none.
Cert Parse(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
}

std::string Subject(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

bool Ensure(const std::string& root, std::string* error) {
  std::error_code ec;
  fs::create_directories(Folder(root), ec);
  if (ec && error) *error = "cannot make " + Folder(root) + ": " + ec.message();
  return !ec;
}

AddResult Add(const std::string& root, const std::string& file, std::string* error) {
  std::string pem;
  if (!Read(file, &pem)) {
    *error = "cannot read " + file;
    return AddResult::kRefused;
  }
  Cert cert = Parse(pem);
  if (!cert) {
    *error = file + " holds no PEM certificate";
    return AddResult::kRefused;
  }
  const std::string name = fs::path(file).filename().string();
  const std::string target = Folder(root) + "/" + name;
  std::string present;
  if (Read(target, &present)) {
    Cert old = Parse(present);
    if (old && X509_cmp(old.get(), cert.get()) == 0) return AddResult::kAdded;
    *error = "another certificate is named " + name;
    return AddResult::kRefused;
  }
  if (!Ensure(root, error) || !qx::hostfile::WriteAtomic(target, pem, 0644, error)) return AddResult::kFailed;
  return AddResult::kAdded;
}

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

AddResult Replace(const std::string& root, const std::string& file, const std::string& name, std::string* error) {
  std::string pem;
  if (!PlainName(name)) {
    *error = "the name " + name + " is not a plain file name";
    return AddResult::kRefused;
  }
  if (!Read(file, &pem) || !Parse(pem)) {
    *error = file + " holds no PEM certificate";
    return AddResult::kRefused;
  }
  if (!Ensure(root, error) || !qx::hostfile::WriteAtomic(Folder(root) + "/" + name, pem, 0644, error))
    return AddResult::kFailed;
  return AddResult::kAdded;
}

bool Remove(const std::string& root, const std::string& name, std::string* error) {
  if (!PlainName(name)) return *error = "the name " + name + " is not a plain file name", false;
  std::error_code ec;
  fs::remove(Folder(root) + "/" + name, ec);
  if (ec) *error = "cannot remove " + Folder(root) + "/" + name + ": " + ec.message();
  return !ec;
}

bool HoldsCertificate(const std::string& file) {
  std::string pem;
  return Read(file, &pem) && Parse(pem) != nullptr;
}

std::vector<std::pair<std::string, std::string>> List(const std::string& root) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Folder(root), ec)) {
    std::string pem;
    if (!entry.is_regular_file() || !Read(entry.path().string(), &pem)) continue;
    if (Cert cert = Parse(pem)) out.emplace_back(entry.path().filename().string(), Subject(cert.get()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string Bundle(const std::string& root) {
  std::string all;
  for (const auto& [name, subject] : List(root)) {
    std::string pem;
    if (Read(Folder(root) + "/" + name, &pem)) all += pem + (pem.empty() || pem.back() == '\n' ? "" : "\n");
  }
  return all;
}

void AddToStore(const std::string& root, void* x509Store) {
  const std::string pem = Bundle(root);
  if (pem.empty()) return;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(static_cast<X509_STORE*>(x509Store), cert);
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();
}

}  // namespace qx::trust
