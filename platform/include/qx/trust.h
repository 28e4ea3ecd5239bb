// The machine's trusted roots: PEM certificates in trust/, one file each, named by the user.
// TLS users that trust the machine verify against the system's roots plus these.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace qx::trust {

// Makes the empty trust/ folder when it is missing.
bool Ensure(const std::string& root, std::string* error);

enum class AddResult { kAdded, kRefused, kFailed };
// Copies the PEM certificate at `file` in under its file name. Refused (nothing written) when the
// file holds no certificate or another certificate already has that name; the same certificate
// again is no change.
AddResult Add(const std::string& root, const std::string& file, std::string* error);
// As Add, under `name` (a plain file name) in place of whatever trust/ held under it.
AddResult Replace(const std::string& root, const std::string& file, const std::string& name, std::string* error);
// Takes the certificate named `name` out of trust/; a missing one is no failure.
bool Remove(const std::string& root, const std::string& name, std::string* error);
// Whether the file holds a PEM certificate.
bool HoldsCertificate(const std::string& file);

// Name and subject (one line, "CN=...,O=..." form) of each certificate, by name.
std::vector<std::pair<std::string, std::string>> List(const std::string& root);

// The PEM text of every certificate, one after another: what a TLS user adds to the system's roots.
std::string Bundle(const std::string& root);

// Adds every certificate of Bundle(root) to an OpenSSL X509_STORE (a root already there is no
// failure); what TLS users call from libcurl's SSL context callback, over the system's roots.
void AddToStore(const std::string& root, void* x509Store);

}  // namespace qx::trust
