// The maker's server addresses and keys: service.ini beside config.ini, written by the installer.
// The program holds no host or key of its own; without the file nothing is sent.
#pragma once
#include <string>

struct ServiceSettings {
  // [Service]: https addresses ending in "/", or empty when missing or malformed.
  std::string api_base;
  std::string app_base;
  std::string web_manager_base;
  std::string log_base;
  std::string feedback_base;
  std::string content_base;
  std::string crash_base;
  std::string site_base;     // the maker's web site
  std::string product_page;  // any https address
  std::string cleaner_page;  // the disk cleaner's page: any https address
  std::wstring ca_file;      // Windows path of the PEM CA the clients verify the servers against
  // [Keys]: empty unless 32 (app) and 28 (sign) letters and digits. Never logged or shown.
  std::string app_key;
  std::string sign_key;
  // [Download]: seconds without a byte after which a transfer fails like a cut (at least 1).
  int stall_seconds = 60;

  // Read once per process (and the CA handed to the HTTP clients); later calls answer the same.
  static const ServiceSettings& Load();
  // As Load, from the given service.ini when nothing was read yet (a companion program told
  // where the product's files lie).
  static const ServiceSettings& LoadFrom(const std::wstring& serviceIni);
  // Forgets what Load read, so the next Load reads the file again (a new machine in a test).
  static void Reset();
  // Reads service.ini now, without touching what Load keeps.
  static ServiceSettings Read();
  static ServiceSettings Read(const std::wstring& serviceIni);
};

// service.ini's path: beside config.ini.
std::wstring GetServiceIniPath();
